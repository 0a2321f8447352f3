// SpinEdit: free typing of whole numbers, MinValue for anything else, clamping on focus loss and when stepping.
#include "spin_edit.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <climits>

namespace {

// A whole number in 32 bits, optionally signed, nothing else.
bool ParseWholeNumber(const QString& text, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok) {
        value = parsed;
    }
    return ok;
}

// A whole number too large for 32 bits (digits after an optional sign): -1 below, +1 above, 0 for other text.
int WholeNumberBeyond32Bits(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    const bool negative = !trimmed.isEmpty() && trimmed[0] == u'-';
    if (!trimmed.isEmpty() && (trimmed[0] == u'-' || trimmed[0] == u'+')) {
        ++i;
    }
    if (i == trimmed.size()) {
        return 0;
    }
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') {
            return 0;
        }
    }
    int ignored = 0;
    if (ParseWholeNumber(trimmed, ignored)) {
        return 0;
    }
    return negative ? -1 : 1;
}

} // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    setAccelerated(false);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::Change);
}

int SpinEdit::Value() const {
    int value = 0;
    return ParseWholeNumber(text(), value) ? value : minValue_;
}

void SpinEdit::setValue(int value) {
    const QString text = QString::number(CheckValue(value));
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
    }
}

int SpinEdit::CheckValue(qint64 value) const {
    if (maxValue_ == minValue_) {
        return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
    }
    return static_cast<int>(std::clamp<qint64>(value, minValue_, std::max(minValue_, maxValue_)));
}

void SpinEdit::setEditorEnabled(bool enabled) {
    editorEnabled_ = enabled;
    lineEdit()->setReadOnly(!enabled);
}

void SpinEdit::stepBy(int steps) {
    // 64-bit sum: stepping from a typed 2147483647 must not wrap.
    setValue(CheckValue(static_cast<qint64>(Value()) + static_cast<qint64>(steps) * increment_));
    lineEdit()->selectAll();
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    // Pasted text of any kind is kept (it reads as MinValue); the key filter refuses keys that form no number.
    int value = 0;
    return ParseWholeNumber(input, value) ? QValidator::Acceptable : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& /*input*/) const {
    // The text stays as typed; focus loss alone brings a number back into the range.
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) {
        return StepNone;
    }
    return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (printable && !shortcut) {
        const QChar key = typed.at(0);
        const bool numberKey = key.isDigit() || key == u'-' || key == u'+';
        if (!editorEnabled_ || !numberKey) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    int value = 0;
    if (ParseWholeNumber(text(), value)) {
        if (CheckValue(value) != value) {
            setValue(value);
        }
    } else if (const int beyond = WholeNumberBeyond32Bits(text()); beyond != 0) {
        // Out of range like any other typed number: it becomes the nearer bound.
        setValue(beyond > 0 ? INT_MAX : INT_MIN);
    }
    QAbstractSpinBox::focusOutEvent(event);
}

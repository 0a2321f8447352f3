// SpinEdit: a whole-number field with arrow buttons that reads its value from the text at every moment.
#pragma once

#include <QAbstractSpinBox>
#include <QtCore/qglobal.h>

// The value is whatever whole number the text holds; text that is not a whole number (empty, "-", pasted
// garbage) reads as MinValue and stays in the field, as does a whole number beyond 32 bits while it is typed.
// Typed values may lie outside the range until the field loses the focus, which brings them to the nearer
// bound (a number beyond 32 bits too); the arrows and the Up/Down keys step by Increment within the range.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int value READ Value WRITE setValue NOTIFY Change USER true)
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement)
    Q_PROPERTY(bool EditorEnabled READ EditorEnabled WRITE setEditorEnabled)
    // Read by the accessibility bridge, which looks for these names on every spin box.
    Q_PROPERTY(int minimum READ MinValue)
    Q_PROPERTY(int maximum READ MaxValue)

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int Value() const;
    // Shows the value brought into the range (when the range is not empty).
    void setValue(int value);

    int MinValue() const { return minValue_; }
    void setMinValue(int value) { minValue_ = value; }
    int MaxValue() const { return maxValue_; }
    void setMaxValue(int value) { maxValue_ = value; }
    int Increment() const { return increment_; }
    void setIncrement(int value) { increment_ = value; }
    bool EditorEnabled() const { return editorEnabled_; }
    void setEditorEnabled(bool enabled);

    // The value brought into MinValue..MaxValue; a range with MinValue = MaxValue means no limit.
    int CheckValue(qint64 value) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    // Every change of the text, each keystroke included.
    void Change();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
    bool editorEnabled_ = true;
};

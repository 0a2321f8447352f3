// Converts the reader's character and paragraph formats; a hanging first line gets a tab stop at the text's indent.
#include "help_formats.hpp"

#include <QColor>
#include <QFont>
#include <QTextOption>

namespace velmar {

namespace {

QColor ToQColor(const rtf::Color& c) {
    return QColor(c.red, c.green, c.blue);
}

} // namespace

QTextCharFormat ToQt(const rtf::CharFormat& f) {
    QTextCharFormat q;
    q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.italic);
    q.setFontUnderline(f.underline);
    q.setFontStrikeOut(f.strike);
    q.setFontPointSize(f.font_size_half_points / 2.0);
    if (!f.font_family.empty()) {
        q.setFontFamilies({QString::fromStdString(f.font_family)});
    }
    if (f.color) {
        q.setForeground(ToQColor(*f.color));
    }
    if (f.background) {
        q.setBackground(ToQColor(*f.background));
    }
    switch (f.vertical) {
    case rtf::VerticalPosition::Baseline:
        break;
    case rtf::VerticalPosition::Superscript:
        q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        break;
    case rtf::VerticalPosition::Subscript:
        q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        break;
    }
    return q;
}

QTextBlockFormat ToQt(const rtf::ParagraphFormat& f) {
    QTextBlockFormat q;
    switch (f.alignment) {
    case rtf::Alignment::Left:
        q.setAlignment(Qt::AlignLeft);
        break;
    case rtf::Alignment::Center:
        q.setAlignment(Qt::AlignHCenter);
        break;
    case rtf::Alignment::Right:
        q.setAlignment(Qt::AlignRight);
        break;
    case rtf::Alignment::Justify:
        q.setAlignment(Qt::AlignJustify);
        break;
    }
    q.setLeftMargin(Pixels(f.left_indent));
    q.setRightMargin(Pixels(f.right_indent));
    q.setTextIndent(Pixels(f.first_line_indent));
    q.setTopMargin(Pixels(f.space_before));
    q.setBottomMargin(Pixels(f.space_after));
    if (f.first_line_indent < 0) {
        // A hanging first line holds a bullet or number and a tab: the tab goes to the text's indent, as in
        // word processors. Tab positions count from the first line's start.
        q.setTabPositions({QTextOption::Tab(Pixels(-f.first_line_indent), QTextOption::LeftTab)});
    }
    return q;
}

} // namespace velmar

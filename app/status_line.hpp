// StatusLine: the one line under the output buttons that says how the last frame assembly or sound went.
#pragma once

#include <QString>

class QLabel;

class StatusLine {
public:
    // What the line shows: its whole text and whether it is a failure (drawn in the failure colour).
    struct Content {
        QString text;
        bool failure = false;
    };

    explicit StatusLine(QLabel& label) : label_(label) {}

    // Shows the text elided to the line (the whole text in the tooltip when it is cut), in the failure colour
    // when failed.
    void Show(const QString& text, bool failure);
    void Show(const Content& content) { Show(content.text, content.failure); }
    Content Shown() const { return content_; }

private:
    QLabel& label_;
    Content content_;
};

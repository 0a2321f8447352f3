// BlankWindow: the second form, created at start-up and never shown.
#pragma once

#include <QWidget>

class BlankWindow : public QWidget {
    Q_OBJECT

public:
    explicit BlankWindow(QWidget* parent = nullptr);
};

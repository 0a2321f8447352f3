// The Qt headers that most of the window's sources include, parsed once as their precompiled header (see
// precompiled/CMakeLists.txt) instead of once in each of the window's and the help library's sources.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QObject>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

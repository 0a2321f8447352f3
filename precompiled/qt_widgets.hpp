// The Qt headers that most of the window's sources include, parsed once as the window library's precompiled
// header (see precompiled/CMakeLists.txt) instead of once in each of its twenty sources.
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
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// The settings dialog: one section per subject (the sound output first; others add theirs), kept per user.
#pragma once

#include "sound_devices.hpp"

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSettings;
class QVBoxLayout;

// The user's settings of the programmer: $XDG_CONFIG_HOME/velmar/velmar-programmer.conf.
std::unique_ptr<QSettings> UserSettings();

// One part of the settings dialog: a titled group that saves its own values when the dialog is accepted.
class SettingsSection : public QGroupBox {
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;
    virtual void Save(QSettings& settings) const = 0;
};

// A modal dialog of sections, one above the other, with "OK" and "Отмена"; OK saves every section into
// UserSettings() and closes. The window builds it anew each time it is opened.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    // Adds a section below the others; the dialog owns it.
    void AddSection(SettingsSection* section);
    const QList<SettingsSection*>& Sections() const { return sections_; }
    void accept() override;

private:
    QVBoxLayout* sectionLayout_ = nullptr;
    QList<SettingsSection*> sections_;
};

// The sound output's settings: the device and the level applied to what is played.
struct SoundSettings {
    QString device; // an ALSA device name; empty: VELMAR_ALSA_DEVICE, else "default"
    double levelDb = 0.0;

    static SoundSettings Load(const QSettings& settings);
    void Save(QSettings& settings) const;
    // The device to open: VELMAR_ALSA_DEVICE when set (it overrides the saved choice), else the saved one, else
    // "default".
    std::string EffectiveDevice() const;
};

// "Звуковой выход": the device (a list of what the system offers; any ALSA name can be typed), the level in dB
// and a button for the test tone, which the window plays with the values shown.
class SoundSettingsSection : public SettingsSection {
    Q_OBJECT

public:
    SoundSettingsSection(const SoundSettings& current, const std::vector<velmar::SoundDevice>& devices,
                         QWidget* parent = nullptr);
    SoundSettings Value() const;
    void Save(QSettings& settings) const override;
    // Shows how the test tone went: empty for played, else the failure (in the failure colour).
    void ShowToneOutcome(const QString& failure);

signals:
    void TestToneRequested(const SoundSettings& settings);

private:
    QComboBox* deviceCombo_ = nullptr;
    QDoubleSpinBox* levelEdit_ = nullptr;
    QPushButton* testToneButton_ = nullptr;
    QLabel* toneOutcome_ = nullptr;
};

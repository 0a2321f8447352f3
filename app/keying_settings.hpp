// Keying the transmitter from the window: the push-to-talk settings kept per user, and their section of the
// settings dialog.
#pragma once

#include "keyed_transmission.hpp"
#include "ptt_settings.hpp"
#include "settings_dialog.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSettings;
class QSpinBox;

// How the window keys the transmitter: around every output, and during the trainer's run when trainerKeys is set.
struct KeyingSettings {
    velmar::PttSettings ptt;
    velmar::KeyingTimes times;
    bool trainerKeys = false;

    // A stored method that does not read as one (edited by hand) reads as none; times are brought into range.
    static KeyingSettings Load(const QSettings& settings);
    void Save(QSettings& settings) const;
    bool operator==(const KeyingSettings&) const = default;
};

// "Управление передатчиком (PTT)": the method, its device (port, hidraw device, rig model and speed, or rigctld's
// address), the lead and tail times, whether the trainer keys the pattern itself, and a check of the interface.
class KeyingSettingsSection : public SettingsSection {
    Q_OBJECT

public:
    explicit KeyingSettingsSection(const KeyingSettings& current, QWidget* parent = nullptr);
    KeyingSettings Value() const;
    void Save(QSettings& settings) const override;

private:
    void MethodChanged();
    void CheckInterface();

    QFormLayout* form_ = nullptr;
    QComboBox* methodCombo_ = nullptr;
    QComboBox* deviceCombo_ = nullptr;
    QSpinBox* gpioEdit_ = nullptr;
    QSpinBox* rigModelEdit_ = nullptr;
    QComboBox* speedCombo_ = nullptr;
    QSpinBox* leadEdit_ = nullptr;
    QSpinBox* tailEdit_ = nullptr;
    QCheckBox* trainerCheck_ = nullptr;
    QLabel* checkResult_ = nullptr;
    velmar::PttMethod shownMethod_ = velmar::PttMethod::None;
};

// Keying the transmitter from the window: the push-to-talk settings kept per user, and their section of the
// settings dialog.
#pragma once

#include "keyed_transmission.hpp"
#include "ptt_opening.hpp"
#include "ptt_settings.hpp"
#include "settings_dialog.hpp"

#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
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
    ~KeyingSettingsSection() override;
    KeyingSettings Value() const;
    void Save(QSettings& settings) const override;
    // True while "Проверить" waits for the interface.
    bool Checking() const { return checking_ != nullptr; }

private:
    void MethodChanged();
    // Opens the interface on a worker thread and releases it, without keying; the button is busy meanwhile and the
    // outcome comes to ShowCheck.
    void CheckInterface();
    void ShowCheck(const PttOpened& opened);
    // Lets a check in flight go (its interface is closed when it opens) and frees the button.
    void AbandonCheck();

    QFormLayout* form_ = nullptr;
    QComboBox* methodCombo_ = nullptr;
    QComboBox* deviceCombo_ = nullptr;
    QSpinBox* gpioEdit_ = nullptr;
    QSpinBox* rigModelEdit_ = nullptr;
    QComboBox* speedCombo_ = nullptr;
    QSpinBox* leadEdit_ = nullptr;
    QSpinBox* tailEdit_ = nullptr;
    QCheckBox* trainerCheck_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QLabel* checkResult_ = nullptr;
    std::unique_ptr<PttOpening> checking_; // while a check waits for the interface
    velmar::PttMethod shownMethod_ = velmar::PttMethod::None;
};

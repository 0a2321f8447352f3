// The settings dialog, its sections and the sound output's settings kept with QSettings.
#include "settings_dialog.hpp"

#include "alsa_output.hpp"
#include "sound_output.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

// Load and Save both use these two keys, so a level or device saved by the dialog is what the next
// Load reads back.
const QString kDeviceKey = QStringLiteral("sound/device");
const QString kLevelKey = QStringLiteral("sound/levelDb");

} // namespace

// Each call makes a new QSettings in the native format and user scope, under the organization
// "velmar" and the application "velmar-programmer". The caller owns it, and changes are written
// out on sync() or when it is destroyed.
std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmar"),
                                       QStringLiteral("velmar-programmer"));
}

// Sections go into sectionLayout_ at the top. The stretch below them keeps the sections together
// and pushes the buttons to the bottom. OK is routed to the accept() override below, which saves
// the sections; Cancel only rejects and writes nothing.
SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    sectionLayout_ = new QVBoxLayout;
    layout->addLayout(sectionLayout_);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("settingsButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The section is re-parented to the dialog, so the dialog deletes it. sections_ keeps the order of
// adding, which is the order accept() saves them in.
void SettingsDialog::AddSection(SettingsSection* section) {
    section->setParent(this);
    sectionLayout_->addWidget(section);
    sections_.append(section);
}

// All sections write into one QSettings object. sync() runs before the dialog closes, so whoever
// reads UserSettings() after exec() returns sees the new values.
void SettingsDialog::accept() {
    const std::unique_ptr<QSettings> settings = UserSettings();
    for (const SettingsSection* section : sections_) {
        section->Save(*settings);
    }
    settings->sync();
    QDialog::accept();
}

// A missing level key falls back to 0.0 dB. A stored value that is not a number also becomes 0.0.
// A number out of range is clamped: one above kHighestLevelDb reads as kHighestLevelDb. The device
// is trimmed, so stray whitespace in the file does not change the name.
SoundSettings SoundSettings::Load(const QSettings& settings) {
    SoundSettings sound;
    sound.device = settings.value(kDeviceKey).toString().trimmed();
    bool ok = false;
    const double level = settings.value(kLevelKey, 0.0).toDouble(&ok);
    sound.levelDb = ok ? std::clamp(level, velmar::kLowestLevelDb, velmar::kHighestLevelDb) : 0.0;
    return sound;
}

void SoundSettings::Save(QSettings& settings) const {
    settings.setValue(kDeviceKey, device);
    settings.setValue(kLevelKey, levelDb);
}

// The order of choice is: a non-empty VELMAR_ALSA_DEVICE, then the saved name, then "default". An
// environment variable that is set but empty is ignored.
std::string SoundSettings::EffectiveDevice() const {
    const char* environment = std::getenv("VELMAR_ALSA_DEVICE");
    if (environment != nullptr && *environment != '\0') {
        return environment;
    }
    return device.isEmpty() ? std::string("default") : device.toStdString();
}

// Each item shows "name — description" and carries the bare name as its data. "default" gets its
// own fixed description instead of the system's.
SoundSettingsSection::SoundSettingsSection(const SoundSettings& current,
                                           const std::vector<velmar::SoundDevice>& devices, QWidget* parent)
    : SettingsSection(QStringLiteral("Звуковой выход"), parent) {
    setObjectName(QStringLiteral("soundSection"));
    auto* form = new QFormLayout(this);

    deviceCombo_ = new QComboBox(this);
    deviceCombo_->setObjectName(QStringLiteral("deviceCombo"));
    deviceCombo_->setEditable(true); // any ALSA name can be typed, as in an .asoundrc
    deviceCombo_->setInsertPolicy(QComboBox::NoInsert);
    deviceCombo_->setMinimumContentsLength(40);
    deviceCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const velmar::SoundDevice& device : devices) {
        const QString name = QString::fromStdString(device.name);
        const QString description = device.name == "default" ? QStringLiteral("устройство системы по умолчанию")
                                                             : QString::fromStdString(device.description);
        deviceCombo_->addItem(QStringLiteral("%1 — %2").arg(name, description), name);
    }
    // An empty saved device is shown as "default"; Value() maps "default" back to empty, so the
    // round trip keeps the setting empty.
    const QString chosen = current.device.isEmpty() ? QStringLiteral("default") : current.device;
    const int index = deviceCombo_->findData(chosen);
    if (index >= 0) {
        deviceCombo_->setCurrentIndex(index);
    } else {
        deviceCombo_->setEditText(chosen); // a saved device that is not there now stays chosen
    }
    form->addRow(QStringLiteral("Устройство:"), deviceCombo_);

    // The note appears because EffectiveDevice() lets this variable override whatever is chosen in
    // the combo box.
    const char* environment = std::getenv("VELMAR_ALSA_DEVICE");
    if (environment != nullptr && *environment != '\0') {
        auto* note = new QLabel(QStringLiteral("Сейчас звук идёт на «%1»: так задано переменной VELMAR_ALSA_DEVICE.")
                                    .arg(QString::fromLocal8Bit(environment)),
                                this);
        note->setObjectName(QStringLiteral("deviceOverrideNote"));
        note->setWordWrap(true);
        form->addRow(note);
    }

    levelEdit_ = new QDoubleSpinBox(this);
    levelEdit_->setObjectName(QStringLiteral("levelEdit"));
    // This is the same range that Load clamps to, so a loaded level is shown unchanged.
    levelEdit_->setRange(velmar::kLowestLevelDb, velmar::kHighestLevelDb);
    levelEdit_->setDecimals(1);
    levelEdit_->setSingleStep(0.5);
    levelEdit_->setSuffix(QStringLiteral(" дБ"));
    levelEdit_->setValue(current.levelDb);
    levelEdit_->setToolTip(QStringLiteral("0 дБ — полный уровень сигнала; -6 дБ — половина амплитуды. "
                                          "Файлы \"_qq.wav\" и \"9_fmsig.h\" уровень не меняет."));
    testToneButton_ = new QPushButton(QStringLiteral("Пробный тон 615 Гц"), this);
    testToneButton_->setObjectName(QStringLiteral("testToneButton"));
    testToneButton_->setToolTip(QStringLiteral("Три секунды тона сигнала на выбранное устройство с выбранным "
                                               "уровнем: по нему выставляют уровень на входе передатчика."));
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(levelEdit_);
    levelRow->addWidget(testToneButton_);
    levelRow->addStretch(1);
    form->addRow(QStringLiteral("Уровень выхода:"), levelRow);
    toneOutcome_ = new QLabel(this);
    toneOutcome_->setObjectName(QStringLiteral("toneOutcome"));
    toneOutcome_->setWordWrap(true);
    form->addRow(toneOutcome_);
    // The signal carries the values now shown, not the saved ones, so the tone can be tried before
    // OK is pressed.
    connect(testToneButton_, &QPushButton::clicked, this, [this] { emit TestToneRequested(Value()); });
}

SoundSettings SoundSettingsSection::Value() const {
    SoundSettings value;
    // The item's name when an item is chosen as it is; else the typed text, up to " — " if one was edited.
    QString text = deviceCombo_->currentText().trimmed();
    // Three cases: "hw:1 — USB Audio" matching an item gives that item's data "hw:1"; an edited
    // "hw:1 — USB" matches nothing and is cut to "hw:1"; a typed "plughw:0" stays as it is.
    const int index = deviceCombo_->findText(text);
    if (index >= 0) {
        text = deviceCombo_->itemData(index).toString();
    } else if (const qsizetype dash = text.indexOf(QStringLiteral(" — ")); dash >= 0) {
        text = text.left(dash).trimmed();
    }
    // "default" is stored as empty, so EffectiveDevice() applies its fallback order.
    value.device = text == QStringLiteral("default") ? QString() : text;
    value.levelDb = levelEdit_->value();
    return value;
}

// The palette is set on every call, so a success shown after a failure goes back to the normal
// text colour.
void SoundSettingsSection::ShowToneOutcome(const QString& failure) {
    toneOutcome_->setText(failure.isEmpty() ? QStringLiteral("Пробный тон выдан.") : failure);
    QPalette palette = toneOutcome_->palette();
    palette.setColor(QPalette::WindowText,
                     failure.isEmpty() ? QPalette().color(QPalette::WindowText) : QColor(192, 0, 0));
    toneOutcome_->setPalette(palette);
}

// This saves exactly what the test tone would use, through the same Value() mapping.
void SoundSettingsSection::Save(QSettings& settings) const {
    Value().Save(settings);
}

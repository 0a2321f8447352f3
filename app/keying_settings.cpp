// The push-to-talk settings kept with QSettings and their section of the settings dialog.
#include "keying_settings.hpp"

#include "ptt.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <algorithm>

namespace {

using velmar::PttMethod;

// Keys of the "ptt" group in QSettings: Load and Save read and write exactly these four, so a
// renamed key no longer finds what was stored under the old one.
const QString kMethodKey = QStringLiteral("ptt/method");
const QString kLeadKey = QStringLiteral("ptt/leadMs");
const QString kTailKey = QStringLiteral("ptt/tailMs");
const QString kTrainerKey = QStringLiteral("ptt/trainerKeys");

// A stored value that converts to an int is clamped into 0..kLongestKeyingTime (a hand-edited -200
// reads as 0, one above the limit as the limit); one that does not convert gives the fallback as
// it is.
int StoredMilliseconds(const QSettings& settings, const QString& key, int fallback) {
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? std::clamp(value, 0, velmar::kLongestKeyingTime) : fallback;
}

// One item of the method combo: the method goes in as the item's int data, and MethodChanged and
// Value cast currentData back to PttMethod.
struct MethodItem {
    PttMethod method;
    const char* text;
};

// Sets the order of the combo's items; the constructor finds the current method by its data, not
// by its position.
constexpr MethodItem kMethods[] = {
    {PttMethod::None, "нет: передачу включают вручную"}, {PttMethod::Rts, "RTS последовательного порта"},
    {PttMethod::Dtr, "DTR последовательного порта"},     {PttMethod::Cm108, "GPIO звуковой карты CM108/CM119"},
    {PttMethod::Rig, "команда рации по CAT (hamlib)"},   {PttMethod::Rigctld, "rigctld по сети"},
};

// What the device field offers for a method: the ports and devices there are now, or rigctld's usual address.
QStringList DeviceSuggestions(PttMethod method) {
    // add lists the names in /dev that match a pattern, sorted by name; QDir::System is needed
    // because device nodes are not regular files.
    QStringList found;
    const auto add = [&found](const QString& pattern) {
        for (const QString& name : QDir(QStringLiteral("/dev")).entryList({pattern}, QDir::System, QDir::Name)) {
            found.append(QStringLiteral("/dev/") + name);
        }
    };
    switch (method) {
    case PttMethod::Rts:
    case PttMethod::Dtr:
    case PttMethod::Rig:
        add(QStringLiteral("ttyUSB*"));
        add(QStringLiteral("ttyACM*"));
        // The two built-in serial ports are offered whether or not they exist, after any USB ports
        // that were found.
        found.append({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1")});
        break;
    case PttMethod::Cm108:
        add(QStringLiteral("hidraw*"));
        break;
    case PttMethod::Rigctld:
        // rigctld has no device node, so its single suggestion is a host and the default port.
        found.append(QStringLiteral("localhost:%1").arg(velmar::kDefaultRigctldPort));
        break;
    case PttMethod::None:
        break;
    }
    return found;
}

// Which kind of device a method takes: methods of one kind keep the device when switched between.
int DeviceKind(PttMethod method) {
    switch (method) {
    case PttMethod::Rts:
    case PttMethod::Dtr:
    case PttMethod::Rig:
        return 1;
    case PttMethod::Cm108:
        return 2;
    case PttMethod::Rigctld:
        return 3;
    case PttMethod::None:
        break;
    }
    return 0;
}

// The range matches the clamp in StoredMilliseconds, so a loaded time always fits the spin box.
QSpinBox* MillisecondsEdit(QWidget* parent, const char* name, int value) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(0, velmar::kLongestKeyingTime);
    edit->setSingleStep(50);
    edit->setSuffix(QStringLiteral(" мс"));
    edit->setValue(value);
    return edit;
}

// The idle caption of the check button: the constructor sets it and AbandonCheck restores it after
// "Проверяется…".
const QString kCheckCaption = QStringLiteral("Проверить");

} // namespace

// The method is read as ptt option text, the same text Save writes. A missing key reads as "none".
// Text that does not parse falls back to default PttSettings. A time that is missing or unreadable
// keeps the default of a fresh KeyingSettings.
KeyingSettings KeyingSettings::Load(const QSettings& settings) {
    KeyingSettings keying;
    try {
        keying.ptt =
            velmar::ParsePttOption(settings.value(kMethodKey, QStringLiteral("none")).toString().toStdString());
    } catch (const velmar::PttOptionError&) {
        keying.ptt = {};
    }
    keying.times.lead =
        std::chrono::milliseconds(StoredMilliseconds(settings, kLeadKey, static_cast<int>(keying.times.lead.count())));
    keying.times.tail =
        std::chrono::milliseconds(StoredMilliseconds(settings, kTailKey, static_cast<int>(keying.times.tail.count())));
    keying.trainerKeys = settings.value(kTrainerKey, false).toBool();
    return keying;
}

void KeyingSettings::Save(QSettings& settings) const {
    // PttOptionText gives the form that Load passes to ParsePttOption, so the round trip keeps the
    // device and the method's options.
    settings.setValue(kMethodKey, QString::fromStdString(velmar::PttOptionText(ptt)));
    settings.setValue(kLeadKey, static_cast<int>(times.lead.count()));
    settings.setValue(kTailKey, static_cast<int>(times.tail.count()));
    settings.setValue(kTrainerKey, trainerKeys);
}

KeyingSettingsSection::KeyingSettingsSection(const KeyingSettings& current, QWidget* parent)
    : SettingsSection(QStringLiteral("Управление передатчиком (PTT)"), parent) {
    setObjectName(QStringLiteral("keyingSection"));
    form_ = new QFormLayout(this);

    methodCombo_ = new QComboBox(this);
    methodCombo_->setObjectName(QStringLiteral("pttMethodCombo"));
    for (const MethodItem& item : kMethods) {
        methodCombo_->addItem(QString::fromUtf8(item.text), static_cast<int>(item.method));
    }
    methodCombo_->setCurrentIndex(methodCombo_->findData(static_cast<int>(current.ptt.method)));
    form_->addRow(QStringLiteral("Способ:"), methodCombo_);

    deviceCombo_ = new QComboBox(this);
    deviceCombo_->setObjectName(QStringLiteral("pttDeviceCombo"));
    // The field is editable, and NoInsert keeps typed text out of the list; only MethodChanged
    // fills the list with suggestions.
    deviceCombo_->setEditable(true);
    deviceCombo_->setInsertPolicy(QComboBox::NoInsert);
    deviceCombo_->setMinimumContentsLength(24);
    deviceCombo_->setToolTip(QStringLiteral("Последовательный порт (/dev/ttyUSB0), устройство hidraw звуковой "
                                            "карты (/dev/hidraw0) или адрес rigctld (localhost:4532)"));
    form_->addRow(QStringLiteral("Устройство:"), deviceCombo_);

    gpioEdit_ = new QSpinBox(this);
    gpioEdit_->setObjectName(QStringLiteral("pttGpioEdit"));
    gpioEdit_->setRange(1, 8);
    gpioEdit_->setValue(current.ptt.gpio);
    gpioEdit_->setToolTip(QStringLiteral("Вывод GPIO звуковой карты, на который заведена передача; обычно 3"));
    form_->addRow(QStringLiteral("GPIO:"), gpioEdit_);

    rigModelEdit_ = new QSpinBox(this);
    rigModelEdit_->setObjectName(QStringLiteral("pttRigModelEdit"));
    rigModelEdit_->setRange(1, 999999);
    // A rig model of 0 or below cannot be shown by a spin box with a minimum of 1, so it shows as
    // 1.
    rigModelEdit_->setValue(current.ptt.rigModel > 0 ? current.ptt.rigModel : 1);
    rigModelEdit_->setToolTip(QStringLiteral("Номер модели рации в hamlib: их список выводит rigctl -l"));
    form_->addRow(QStringLiteral("Модель рации (hamlib):"), rigModelEdit_);

    speedCombo_ = new QComboBox(this);
    speedCombo_->setObjectName(QStringLiteral("pttSpeedCombo"));
    speedCombo_->setEditable(true);
    // Item data 0 stands for the model's own speed; the standard rates carry their number as data.
    speedCombo_->addItem(QStringLiteral("по умолчанию модели"), 0);
    for (const int speed : {4800, 9600, 19200, 38400, 57600, 115200}) {
        speedCombo_->addItem(QString::number(speed), speed);
    }
    // A stored speed that is not among the items appears as edit text; Value reads it back through
    // toInt.
    const int speedIndex = speedCombo_->findData(current.ptt.speed);
    if (speedIndex >= 0) {
        speedCombo_->setCurrentIndex(speedIndex);
    } else {
        speedCombo_->setEditText(QString::number(current.ptt.speed));
    }
    form_->addRow(QStringLiteral("Скорость порта, бод:"), speedCombo_);

    leadEdit_ = MillisecondsEdit(this, "pttLeadEdit", static_cast<int>(current.times.lead.count()));
    leadEdit_->setToolTip(QStringLiteral("От включения передачи до начала сигнала: время на запуск передатчика"));
    form_->addRow(QStringLiteral("Задержка перед сигналом:"), leadEdit_);
    tailEdit_ = MillisecondsEdit(this, "pttTailEdit", static_cast<int>(current.times.tail.count()));
    tailEdit_->setToolTip(QStringLiteral("От конца сигнала до выключения передачи"));
    form_->addRow(QStringLiteral("Задержка после сигнала:"), tailEdit_);

    trainerCheck_ =
        new QCheckBox(QStringLiteral("Тренажёр сам нажимает передачу по диаграмме открытия-закрытия"), this);
    trainerCheck_->setObjectName(QStringLiteral("pttTrainerCheck"));
    trainerCheck_->setChecked(current.trainerKeys);
    form_->addRow(trainerCheck_);

    checkButton_ = new QPushButton(kCheckCaption, this);
    checkButton_->setObjectName(QStringLiteral("pttCheckButton"));
    checkButton_->setToolTip(QStringLiteral("Подключиться к выбранному устройству и отпустить передачу, не "
                                            "включая её"));
    checkResult_ = new QLabel(this);
    checkResult_->setObjectName(QStringLiteral("pttCheckResult"));
    checkResult_->setWordWrap(true);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(checkButton_);
    checkRow->addWidget(checkResult_, 1);
    form_->addRow(checkRow);

    // Order matters here. shownMethod_ equals the current method, so MethodChanged keeps the kind.
    // MethodChanged clears the device field, so the stored device goes in afterwards. The signals
    // are connected last, so building the form runs MethodChanged only once.
    shownMethod_ = current.ptt.method;
    MethodChanged();
    // With no stored device, the field shows the first suggestion, if there is one.
    if (!current.ptt.device.empty()) {
        deviceCombo_->setEditText(QString::fromStdString(current.ptt.device));
    }
    connect(methodCombo_, &QComboBox::currentIndexChanged, this, &KeyingSettingsSection::MethodChanged);
    connect(checkButton_, &QPushButton::clicked, this, &KeyingSettingsSection::CheckInterface);
}

KeyingSettingsSection::~KeyingSettingsSection() = default;

void KeyingSettingsSection::MethodChanged() {
    AbandonCheck(); // its outcome would be for another method
    const auto method = static_cast<PttMethod>(methodCombo_->currentData().toInt());
    // Read before clear(), which would empty the edit text as well.
    const QString typed = deviceCombo_->currentText();
    deviceCombo_->clear();
    deviceCombo_->addItems(DeviceSuggestions(method));
    // Typed text survives only a switch within one device kind and only when it is not empty.
    // Otherwise the field shows the new method's first suggestion.
    if (DeviceKind(method) == DeviceKind(shownMethod_) && !typed.isEmpty()) {
        deviceCombo_->setEditText(typed);
    }
    shownMethod_ = method;
    // Rows that do not apply to the method are hidden, not removed; Value still reads the hidden
    // GPIO spin box.
    form_->setRowVisible(deviceCombo_, method != PttMethod::None);
    form_->setRowVisible(gpioEdit_, method == PttMethod::Cm108);
    form_->setRowVisible(rigModelEdit_, method == PttMethod::Rig);
    form_->setRowVisible(speedCombo_, method == PttMethod::Rig);
    form_->setRowVisible(leadEdit_, method != PttMethod::None);
    form_->setRowVisible(tailEdit_, method != PttMethod::None);
    trainerCheck_->setEnabled(method != PttMethod::None);
    checkResult_->clear();
}

KeyingSettings KeyingSettingsSection::Value() const {
    KeyingSettings value;
    // Only methods other than None carry a device; the text is trimmed of surrounding spaces.
    value.ptt.method = static_cast<PttMethod>(methodCombo_->currentData().toInt());
    if (value.ptt.method != PttMethod::None) {
        value.ptt.device = deviceCombo_->currentText().trimmed().toStdString();
    }
    // Parsing replaces the whole ptt value; the fields below are set after it. If parsing fails,
    // the typed device stays as it is.
    if (value.ptt.method == PttMethod::Rigctld) {
        // The same reading as on the command line: a port left out is 4532.
        try {
            value.ptt = velmar::ParsePttOption("rigctld:" + value.ptt.device);
        } catch (const velmar::PttOptionError&) {
        }
    }
    // The GPIO number is taken for every method, not only for CM108.
    value.ptt.gpio = gpioEdit_->value();
    // For methods other than Rig, the model and speed keep the defaults of PttSettings.
    if (value.ptt.method == PttMethod::Rig) {
        value.ptt.rigModel = rigModelEdit_->value();
        // findText maps a shown item back to its data: "по умолчанию модели" gives 0 and "9600"
        // gives 9600. Other typed text goes through toInt, and text that is not a number gives 0,
        // the same as the model's default.
        const int index = speedCombo_->findText(speedCombo_->currentText());
        value.ptt.speed = index >= 0 ? speedCombo_->itemData(index).toInt() : speedCombo_->currentText().toInt();
    }
    value.times.lead = std::chrono::milliseconds(leadEdit_->value());
    value.times.tail = std::chrono::milliseconds(tailEdit_->value());
    value.trainerKeys = trainerCheck_->isChecked();
    return value;
}

// Saves what the widgets show now, not the settings the section was built with.
void KeyingSettingsSection::Save(QSettings& settings) const {
    Value().Save(settings);
}

void KeyingSettingsSection::CheckInterface() {
    // A second request while one is pending is ignored; the button is disabled as well.
    if (checking_) {
        return;
    }
    // Checks the values on the form, including ones not yet saved.
    const velmar::PttSettings ptt = Value().ptt;
    checkButton_->setEnabled(false);
    checkButton_->setText(QStringLiteral("Проверяется…"));
    checkResult_->setText(QStringLiteral("Подключение: ") + QString::fromStdString(velmar::DescribePtt(ptt)) +
                          QStringLiteral("…"));
    // A port or a rigctld that does not answer can take seconds (hamlib waits up to 20 s for a silent rigctld).
    checking_ = std::make_unique<PttOpening>(ptt, PttOpening::Then::Close, *this,
                                             [this](const PttOpened& opened) { ShowCheck(opened); });
}

// AbandonCheck comes first so that the button is free again. There are three outcomes: the
// opening's error message, a report that the device answered, or a note that this method keys
// nothing.
void KeyingSettingsSection::ShowCheck(const PttOpened& opened) {
    AbandonCheck();
    if (!opened.error.isEmpty()) {
        checkResult_->setText(opened.error);
    } else if (opened.keysTransmitter) {
        checkResult_->setText(QStringLiteral("Устройство отвечает, передача отпущена: ") +
                              QString::fromStdString(opened.description));
    } else {
        checkResult_->setText(QStringLiteral("Передачу включают вручную."));
    }
}

// Does nothing when no check is pending; MethodChanged calls it on every change of method.
void KeyingSettingsSection::AbandonCheck() {
    if (!checking_) {
        return;
    }
    checking_.reset();
    checkButton_->setText(kCheckCaption);
    checkButton_->setEnabled(true);
}

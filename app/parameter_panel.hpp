// ParameterPanel: the twelve parameter fields and the five enabling check boxes of the parameter page, read
// into and written from panel values through one table of their object names.
#pragma once

#include "frame.hpp"

#include <QObject>
#include <array>

class QCheckBox;
class QWidget;
class SpinEdit;

// The panel's controls by object name: the twelve parameter fields in the order of their numbers 1..12, each with
// the group whose check box enables it (0: always enabled), and the check box of each such group. A cleared check
// box greys its fields; which values the frame then leaves out is the frame's own rule (ParameterInfo::gate).
struct PanelFieldName {
    const char* objectName;
    int enabledBy;
};
inline constexpr std::array<PanelFieldName, 12> kPanelFields{{{"voxThresholdEdit", 0},
                                                              {"transmitOnDelayEdit", 0},
                                                              {"transmitOffDelayEdit", 0},
                                                              {"minimumPauseEdit", 0},
                                                              {"maximumTransmitTimeEdit", 5},
                                                              {"pauseEntryTimeEdit", 6},
                                                              {"pauseExitTimeEdit", 6},
                                                              {"maximumActivityTimeEdit", 8},
                                                              {"openingToneEdit", 9},
                                                              {"firstPressEdit", 10},
                                                              {"pressPauseEdit", 10},
                                                              {"secondPressEdit", 10}}};
struct GateCheckName {
    int group;
    const char* objectName;
};
inline constexpr std::array<GateCheckName, 5> kGateCheckNames{{{5, "transmitLimitCheck"},
                                                               {6, "pauseCheck"},
                                                               {8, "activityLimitCheck"},
                                                               {9, "toneOpeningCheck"},
                                                               {10, "patternOpeningCheck"}}};

class ParameterPanel : public QObject {
    Q_OBJECT

public:
    // Finds the fields and check boxes among the children of `form` by their object names.
    explicit ParameterPanel(QWidget& form);

    // The values as frame assembly reads them: a field of a cleared group is not read.
    velmar::PanelValues Read() const;
    // Every value and check box as it stands, those of cleared groups included: what a set holds.
    velmar::PanelValues State() const;
    // Shows values and check boxes (the check boxes enable their fields as a click does).
    void Apply(const velmar::PanelValues& panel);

signals:
    // A field or a check box changed.
    void Changed();

private:
    SpinEdit& Field(int number) const { return *fields_[static_cast<std::size_t>(number - 1)]; }
    // The check box of a gated group, or null for a group without one.
    QCheckBox* GateCheck(int group) const;
    // Enables the fields of a group as its check box says.
    void EnableGroup(int group);

    std::array<SpinEdit*, 12> fields_{};
    std::array<QCheckBox*, kGateCheckNames.size()> gateChecks_{};
};

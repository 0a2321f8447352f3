// The parameter panel's fields and check boxes <-> panel values, and the enabling of gated fields.
#include "parameter_panel.hpp"

#include "spin_edit.hpp"

#include <QCheckBox>
#include <QWidget>

// Each field is stored at the index of its kPanelFields entry, which Field relies on when it maps
// parameter number n to fields_[n - 1]. A check box has two connections, made in this order: the
// first enables or greys its group, the second emits Changed. Because Qt calls slots in the order
// they were connected, the fields are already enabled or greyed when Changed is heard.
ParameterPanel::ParameterPanel(QWidget& form) : QObject(&form) {
    for (std::size_t n = 0; n < fields_.size(); ++n) {
        fields_[n] = form.findChild<SpinEdit*>(QLatin1String(kPanelFields[n].objectName));
        Q_ASSERT(fields_[n] != nullptr);
        connect(fields_[n], &SpinEdit::Change, this, &ParameterPanel::Changed);
    }
    for (std::size_t n = 0; n < gateChecks_.size(); ++n) {
        gateChecks_[n] = form.findChild<QCheckBox*>(QLatin1String(kGateCheckNames[n].objectName));
        Q_ASSERT(gateChecks_[n] != nullptr);
        const int group = kGateCheckNames[n].group;
        connect(gateChecks_[n], &QCheckBox::toggled, this, [this, group] { EnableGroup(group); });
        connect(gateChecks_[n], &QCheckBox::toggled, this, &ParameterPanel::Changed);
    }
}

// There are only five entries, so a linear search is enough. The caller dereferences the result
// without a check, so every group passed in must appear in kGateCheckNames.
QCheckBox* ParameterPanel::GateCheck(int group) const {
    for (std::size_t n = 0; n < kGateCheckNames.size(); ++n) {
        if (kGateCheckNames[n].group == group) {
            return gateChecks_[n];
        }
    }
    return nullptr;
}

void ParameterPanel::EnableGroup(int group) {
    const bool enabled = GateCheck(group)->isChecked();
    for (std::size_t n = 0; n < kPanelFields.size(); ++n) {
        if (kPanelFields[n].enabledBy == group) {
            fields_[n]->setEnabled(enabled);
        }
    }
}

// Reading starts from the start values, so a parameter whose gate box is cleared keeps its start
// value and not the number its greyed field shows. Its gate is also recorded as false. For
// example, with pauseCheck cleared, every parameter gated by group 6 keeps its start value.
velmar::PanelValues ParameterPanel::Read() const {
    velmar::PanelValues panel = velmar::PanelValues::StartValues();
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        const bool ticked = parameter.gate == 0 || GateCheck(parameter.gate)->isChecked();
        if (parameter.gate != 0) {
            panel.SetGate(parameter.gate, ticked);
        }
        if (ticked) {
            panel.Value(parameter.number) = Field(parameter.number).Value();
        }
    }
    return panel;
}

// Every listed value is overwritten from its field, so no default survives; only the gates depend
// on the check boxes.
velmar::PanelValues ParameterPanel::State() const {
    velmar::PanelValues panel;
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        panel.Value(parameter.number) = Field(parameter.number).Value();
        if (parameter.gate != 0) {
            panel.SetGate(parameter.gate, GateCheck(parameter.gate)->isChecked());
        }
    }
    return panel;
}

// setChecked emits toggled only when the state actually changes. That toggle regreys or re-enables
// the group and emits Changed, just as a click would.
void ParameterPanel::Apply(const velmar::PanelValues& panel) {
    for (const velmar::ParameterInfo& parameter : velmar::kParameters) {
        Field(parameter.number).setValue(panel.Value(parameter.number));
        if (parameter.gate != 0) {
            GateCheck(parameter.gate)->setChecked(panel.Gate(parameter.gate));
        }
    }
}

// What keys a transmitter: the trainer presses and releases through it without knowing the interface behind it.
#pragma once

namespace velmar {

class TransmitterKey {
public:
    virtual ~TransmitterKey() = default;
    // Keys (true) or releases (false) the transmitter; throws when the interface fails, naming it and the reason.
    virtual void SetKeyed(bool keyed) = 0;
};

} // namespace velmar

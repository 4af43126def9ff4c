#include "CardModel.h"

#include <algorithm>

namespace simrack {

CardModel::CardModel(const CardDescription& description)
    : description(description)
    , cosGroups(cosGroupsOf(description.deviceId))
    , isWatchdog(isWatchdogDevice(description.deviceId))
    , inputs(description.inputs)
    , temperature(description.temperature)
    , status(description.status) {
    // A change-of-state card described without inputs starts with all of them off.
    if (inputs.empty())
        inputs.assign(3 * cosGroups, 0);
}

InputSnapshot CardModel::snapshotInputs() const {
    InputSnapshot snapshot;
    snapshot.size = std::min(inputs.size(), snapshot.bytes.size());
    std::copy_n(inputs.begin(), snapshot.size, snapshot.bytes.begin());
    return snapshot;
}

} // namespace simrack

/*
 * Builds a fixed rack of four cards by value, so each call hands out an independent copy. Fields
 * left unset keep the defaults of CardDescription and RackDescription.
 */
#include "simrack/description/DemoRack.h"

namespace simrack {

RackDescription demoRack() {
    RackDescription rack;

    CardDescription counter;
    counter.name = "Counter card";
    counter.deviceId = 0x2F10;
    counter.base = 0x300;
    counter.irqEveryMs = 500;
    rack.cards.push_back(counter);

    CardDescription inputs24;
    inputs24.name = "Input card 24";
    inputs24.deviceId = 0x1A31;
    inputs24.base = 0x2C0;
    inputs24.inputsEveryMs = 1000;
    // Three bytes are one group of inputs; validateCard refuses a count that does not match the
    // device's groups.
    inputs24.inputs = {0x00, 0x00, 0x00};
    rack.cards.push_back(inputs24);

    CardDescription inputs48;
    inputs48.name = "Input card 48";
    inputs48.deviceId = 0x1A40;
    inputs48.base = 0x2E0;
    inputs48.inputsEveryMs = 1000;
    // Six bytes, two groups of three.
    inputs48.inputs = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    rack.cards.push_back(inputs48);

    CardDescription watchdog;
    watchdog.name = "Watchdog card";
    watchdog.deviceId = 0x3B20;
    watchdog.base = 0x340;
    // The other three cards leave this optional empty.
    watchdog.temperature = 40.0;
    watchdog.status = 0xA3;
    rack.cards.push_back(watchdog);

    return rack;
}

} // namespace simrack

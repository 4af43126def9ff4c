#pragma once
// The window's private operations, for tests that feed a card's log, data or count the way
// the interrupt workers and commands do.

#include "app/MainUnit.h"

struct MainFormTestAccess {
    static void AddLog(TMainForm& form, int32_t card, const std::string& message) {
        form.AddLog(card, message);
    }
    static void SetCOSData(TMainForm& form, int32_t card, const TCOSData& data) {
        form.SetCOSData(card, data);
    }
    static void CountIRQ(TMainForm& form, int32_t card) { form.CountIRQ(card); }
};

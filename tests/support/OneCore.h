#pragma once
// Keeps this process, and every thread it starts from now on, to one of the cores it may use,
// as on a machine that has only one: the hand-over takes another way there.

// Call before any other thread starts; whether it could.
bool keepToOneCore();

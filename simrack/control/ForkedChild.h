#pragma once
// A child that fork makes has only the thread that forked: the rack's threads, and any lock
// they held at that moment, stay with the parent. Such a child may exit or exec; the driver's
// functions fail in it at once rather than wait on a lock or a thread that is not there.

namespace simrack {

// From now on, a child that fork makes knows itself for one. Called as the process's rack
// comes into being, so that a child forked before that makes a rack of its own.
void watchForForks();
// This process is a child that fork made once the process's rack was there.
bool isForkedChild();

} // namespace simrack

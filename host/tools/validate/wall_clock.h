#pragma once
// The wall clock the loaded libraries see through the C library's time():
// qsm-host defines time() itself (the libraries resolve it to the program's
// definition), so the validator can hold it still and a module that seeds a
// random generator from the time of day gives the same output on every run.
// Off (the default), time() answers the real time.

namespace standin {

// While on, time() answers one fixed moment.
void holdWallClock(bool on);

}  // namespace standin

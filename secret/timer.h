// The timer service of `secret`: points INT 8 (IRQ 0) at a tick handler of
// its own, runs channel 0 of the interval timer at a chosen rate and keeps
// the replaced BIOS handler running on a share of the ticks.
#pragma once

#include "pc/pc.h"
#include "pc/types.h"

// The INT 8 vector found by InstallTimer; RestoreTimer puts it back.
extern pc::InterruptHandler OldTimerVector;
// The channel 0 count loaded by InstallTimer (1193181 / rate, low 16 bits).
extern Word TimerDivisor;
// Counts towards the next call of the old handler (65536 = one call); 0 after
// InstallTimer, kept after RestoreTimer.
extern LongInt ChainAccumulator;
// Added to ChainAccumulator every tick; set by the caller before InstallTimer.
extern LongInt ChainStep;

// Installs `handler` on INT 8 and programs `rate` ticks a second (19 at the
// least: the slowest rate whose count fits in 16 bits). The handler must end
// every tick with AcknowledgeTick.
void InstallTimer(pc::InterruptHandler handler, Word rate);

// The standard 18.2 Hz rate and the saved vector again.
void RestoreTimer();

// The last step of every tick: passes it on to the old handler when the
// accumulator runs over (that handler sends the end of interrupt itself),
// otherwise acknowledges it to the interrupt controller.
void AcknowledgeTick();

// Synth: the texts a change leaves to be written where nothing may wait.
//
// A few modules rewrite a text of their own after a change: the gate's link
// copies the left pattern into the right one, the step sequencer keeps the
// pattern length in its text's second byte. Where nothing may wait (a block,
// a write setParameter makes) no text is read or written, since a text is
// freed and made anew under the engine lock. There the change does what it
// does to the sound at once, from the module's decoded atomic form, and the
// module keeps the text's rewrite waiting (one mark per set, the newest
// winning) and says so here. The next maker that may write texts writes it:
// the idle round, every rewriter as it begins (so a load or a reset comes
// after it), the program writer before it stores, and the module's own
// changes made where one may wait (so a newer change comes after it). Until
// then the module answers its readers (displays, text reads, its own
// decoding) with the waiting text. Writing it changes no sound: the sound
// took the change when it was made. docs/threads.md, "Texts".
#include "Synth.h"

#include "Part.h"
#include "RegMod.h"

void Synth::textsWaiting()
{
    waitingTexts.store(true);
}

void Synth::makeWaitingTexts()
{
    if (mustNotWait() || !waitingTexts.load())
        return;
    // Looked at again under the lock: a maker that took the mark ahead of
    // a reader that holds the lock has written everything once it lets go.
    HostCallScope owner(*this);
    if (!waitingTexts.exchange(false))
        return;
    for (int r = 0; r < getRegModCount(); ++r)
        if (const RegMod_t* row = getRegMod(r))
            for (int k = 0; k < row->count; ++k)
                if (Part_c* part = row->instance(k))
                    part->makeWaitingTexts();
}

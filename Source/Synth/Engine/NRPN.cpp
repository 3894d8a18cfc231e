/*
 * Decodes NRPN selections and the data entries that follow them on each MIDI channel, and maps
 * decoded stepping numbers to program or bank commands. decode keeps per-channel state: selection
 * bytes set msb and lsb and start the window, while an RPN selection clears all three fields.
 * programStep keeps no state and takes decode's output.
 */
#include "NRPN.h"

#include "CommandLetters.h"
#include "MidiBytes.h"

#include <algorithm>

namespace {

constexpr int MaxNumber = 16383; // 14 bits
// Data of this value and above asks for a step.
constexpr int StepThreshold = 64;

} // namespace

bool NRPN_c::decode(int channel, int* controller, int* value, int64_t nowMs)
{
    if (channel < 0 || channel >= NumMidiChannels || !controller || !value)
        return false;
    Channel_t& c = channels[channel];
    switch (*controller) {
    case Midi::CCNRPNMSB:
        c.msb = *value;
        c.time = nowMs;
        return false;
    case Midi::CCNRPNLSB:
        c.lsb = *value;
        c.time = nowMs;
        return false;
    case Midi::CCRPNLSB:
    case Midi::CCRPNMSB:
        // An RPN selection: the data entries that follow are the RPN's.
        c.msb = -1;
        c.lsb = -1;
        c.time = -1;
        return false;
    default:
        break;
    }
    // Example: a selection at 5000 ms decodes data arriving at 5999 but drops data at 6000.
    if (c.time != -1 && nowMs - c.time >= SelectionTimeoutMs)
        return false;
    if (c.msb < 0 || c.lsb < 0)
        return false;
    // Example: MSB 8 and LSB 1 give 8*128+1 = 1025 (ProgramUp).
    const int number = std::clamp(c.msb * 128 + c.lsb, 0, MaxNumber);
    if (*controller == Midi::CCDataEntry) {
        // Stored before clamping, so a later LSB entry builds on it: MSB 3 then LSB 5 gives
        // 3*128+5 = 389.
        c.lastDataMsb = *value;
        c.time = -1;
        *controller = number;
        *value = std::clamp(*value, 0, 127);
        return true;
    }
    if (*controller == Midi::CCDataEntryLSB) {
        c.time = -1;
        *controller = number;
        *value = std::clamp(*value + c.lastDataMsb * 128, 0, MaxNumber);
        return true;
    }
    return false;
}

void NRPN_c::reset()
{
    for (Channel_t& c : channels)
        c = Channel_t();
}

bool NRPN_c::programStep(int number, int data, int program, int bank, int* command, int* target)
{
    // Example: ProgramUp with data 64 at program 5 answers target 6; data 63 answers false.
    if (data < StepThreshold || !command || !target)
        return false;
    int cmd = 0;
    int to = 0;
    switch (number) {
    case ProgramDown:
        cmd = Cmd::InsProgramMidi;
        to = program - 1;
        break;
    case ProgramUp:
        cmd = Cmd::InsProgramMidi;
        to = program + 1;
        break;
    case BankDown:
        cmd = Cmd::InsBankMidi;
        to = bank - 1;
        break;
    case BankUp:
        cmd = Cmd::InsBankMidi;
        to = bank + 1;
        break;
    default:
        return false;
    }
    // Stepping down from the first program or bank asks for -1, which no
    // program or bank list has.
    if (to < 0)
        return false;
    *command = cmd;
    *target = to;
    return true;
}

// A plug-in player for the instrument tests: see VelaPlayer.
#pragma once

#include "EPAS.h"
#include "EngineTestHost.h"
#include "ParaSet.h"
#include "SysGlo.h"
#include "TestSupport.h"
#include "Vela.h"
#include "VelaInst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The stereo plug-in object (or the 5.1 one), opened and switched on at
// 48 kHz in blocks of 256 (or the block size given) as a host does, with its
// global parameters set through their host-parameter entries (so the change
// hook runs) and notes played into it.
// Thread: render on the test's audio thread, the rest on its own thread.
class VelaPlayer
{
public:
    static constexpr float Rate = 48000.0f;
    static constexpr int Block = 256;

    // make builds the plug-in object (a test's own subclass of it), after
    // the test host is in place; without it a plain Vela_c.
    using Make = std::function<std::unique_ptr<Vela_c>(bool is51)>;

    // The plug-in with the engine's idle timer stopped once it is open: idle
    // work happens only in the idle calls the test makes, so a test may say
    // what stands before one.
    static Make withoutTimer()
    {
        class Quiet : public Vela_c
        {
        public:
            using Vela_c::Vela_c;
            void open() override
            {
                Vela_c::open();
                idleTimer.stopTimer();
            }
        };
        return [](bool is51) -> std::unique_ptr<Vela_c> {
            return std::make_unique<Quiet>(&EngineTestHost::callback, is51);
        };
    }

    explicit VelaPlayer(int blockFrames = Block, bool is51 = false, const Make& make = {}) : blockFrames(blockFrames)
    {
        vela = make ? make(is51) : std::make_unique<Vela_c>(EngineTestHost::callback, is51);
        e = vela->getAeffect();
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, Rate);
        call(effSetBlockSize, 0, blockFrames);
        call(effMainsChanged, 0, 1);
    }
    // Switched off and closed as a host closes it: the engine's timer stops
    // before the object goes.
    ~VelaPlayer()
    {
        call(effMainsChanged, 0, 0);
        vela->close();
    }

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    // Parameter para of logical module `number` to its integer value, through
    // its host-parameter entry (so the change hook runs).
    void set(int number, int para, int value)
    {
        Part_c* part = vela->getModule(number);
        ASSERT_NE(part, nullptr) << "module " << number;
        // The host's 0..1 form of value, taken through the set itself so that
        // no change hook sees the value come and go.
        ParaSet_c* paras = part->getParaSet();
        ASSERT_NE(paras, nullptr);
        const int before = part->getParaVal(0, para);
        paras->setParaVal(0, para, value);
        const float x = part->getPara01(0, para);
        paras->setParaVal(0, para, before);
        for (int i = 0; i < NumParameterSlots; ++i) {
            const EPAS_c* d = vela->getEPAS(i);
            if (d && d->target == part && d->parameter == para && d->selector == 0 && !d->readOnly) {
                vela->setParameterAutomated(i, x);
                ASSERT_EQ(part->getParaVal(0, para), value) << "module " << number << " parameter " << para;
                return;
            }
        }
        FAIL() << "no host entry for module " << number << " parameter " << para;
    }
    void setGlobal(int para, int value) { set(0, para, value); }
    // Per-instrument setting para of instrument 0, with the engine's change
    // handling as the editor runs it.
    void setInstrumentSetting(int para, int value)
    {
        Part_c* settings = vela->getSynGloIns();
        settings->setParaVal(0, para, value);
        vela->postprocessParaChange(0, settings, para);
    }

    void noteOn(int key) { midi(0x90, key, 100); }
    void noteOff(int key) { midi(0x80, key, 0); }
    // Appends `seconds` of the left and right outputs to out.
    void render(double seconds, std::array<std::vector<float>, 2>& out)
    {
        std::array<std::vector<float>, NumOutputs51> block;
        float* pointers[NumOutputs51];
        for (size_t c = 0; c < block.size(); ++c) {
            block[c].assign(static_cast<size_t>(blockFrames), 0.0f);
            pointers[c] = block[c].data();
        }
        const size_t until = out[0].size() + static_cast<size_t>(seconds * Rate);
        while (out[0].size() < until) {
            for (auto& b : block)
                std::fill(b.begin(), b.end(), 0.0f);
            e->processReplacing(e, nullptr, pointers, blockFrames);
            for (size_t c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].end());
        }
    }

    VelaInst_c* instrument() { return static_cast<VelaInst_c*>(vela->getInstPtr(0)); }
    Vela_c& plugin() { return *vela; }
    AEffect* effect() { return e; }
    EngineTestHost& testHost() { return host; }

    // One MIDI message, applied at frame offset of the next block.
    void midi(int status, int data1, int data2, int offset = 0) { midi({{status, data1, data2, offset}}); }
    // Messages handed over as one event list, as long as a host needs.
    struct Message
    {
        int status;
        int data1;
        int data2;
        int offset = 0; // frames into the next block
    };
    void midi(const std::vector<Message>& messages)
    {
        std::vector<VstMidiEvent> events(messages.size());
        // VstEvents ends in a list of two; the pointers go on past it.
        std::vector<unsigned char> storage(sizeof(VstEvents) + messages.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            VstMidiEvent& m = events[i];
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = messages[i].offset;
            m.midiData[0] = static_cast<char>(messages[i].status);
            m.midiData[1] = static_cast<char>(messages[i].data1);
            m.midiData[2] = static_cast<char>(messages[i].data2);
            list->events[i] = reinterpret_cast<VstEvent*>(&m);
        }
        call(effProcessEvents, 0, 0, list);
    }

    // The plug-in's chunk: its program (program true) or its bank.
    std::vector<unsigned char> chunk(bool program) { return chunkOf(e, program); }
    // The value the parameter of a host entry holds now (0..1), past what
    // the readers answer for a write that waits.
    float made(int entry)
    {
        const Synth::HostWrite_t w = vela->resolveHostWrite(entry);
        return w.part ? w.part->getPara01(w.ins, w.para) : -1.0f;
    }
    // The same of any plug-in, as a host asks for it.
    static std::vector<unsigned char> chunkOf(AEffect* effect, bool program)
    {
        void* data = nullptr;
        const intptr_t size = effect->dispatcher(effect, effGetChunk, program ? 1 : 0, 0, &data, 0.0f);
        if (size <= 0 || !data)
            return {};
        return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
    }

private:
    int blockFrames;
    EngineTestHost host;
    std::unique_ptr<Vela_c> vela;
    AEffect* e = nullptr;
};

// Settings and data folders of the test's own (XDG_CONFIG_HOME and
// XDG_DATA_HOME while it lives), whose start-up bank holds the default
// program exported under each of the names given.
struct StartupPrograms
{
    explicit StartupPrograms(std::initializer_list<const char*> names)
    {
        std::filesystem::create_directories(banks + "/Ambient Sounds");
        VelaPlayer maker;
        for (const char* name : names)
            maker.plugin().exportPatch(0, Tool::Disk::Path_c((banks + "/Ambient Sounds/" + name + ".fxp").c_str()));
    }
    TestSupport::TempDir dir;
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    TestSupport::ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
    // The folder of the bank folders.
    const std::string banks = dir.file("data") + "/Vendrax/Tessel 3 Banks";
};

// The plug-in with the makers' lock in reach, for a test to hold it as a
// thread that makes waiting writes or rewrites holds it; the host gives
// idle calls and the timer runs.
class HoldableVela : public Vela_c
{
public:
    using Vela_c::Vela_c;
    Lock_c& makersLock() { return holdMutex; }
    static std::unique_ptr<Vela_c> make(bool is51)
    {
        EngineTestHost::current.load()->suppliesIdle = true;
        return std::make_unique<HoldableVela>(&EngineTestHost::callback, is51);
    }
};

// A lock held, as a load that keeps the audio out holds it (taken on the
// thread that makes it: with HeldElsewhere, another thread).
struct LockHeld
{
    explicit LockHeld(Lock_c& l) : lock(l) { lock.getWritePermission(); }
    ~LockHeld() { lock.releaseWritePermission(); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    Lock_c& lock;
};

// A hold on a thread of its own, as a host thread's sample rate or load
// takes one, kept until release().
struct HoldOnAnotherThread : TestSupport::HeldElsewhere
{
    explicit HoldOnAnotherThread(Synth& synth)
        : HeldElsewhere([&synth] { return std::make_unique<Synth::AudioHold>(synth); })
    {
        EXPECT_TRUE(began) << "the hold never began";
    }
};

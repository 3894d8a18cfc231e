// Bank folders of programs that differ in the entries the program-request
// tests write, in settings and data folders of the test's own.
#pragma once

#include "GatePatches.h"
#include "Gator.h"
#include "TestSupport.h"
#include "VelaExtTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Two bank folders: "Ambient Sounds" (the start-up bank) with three
// programs and "Other" with one, each program with values of its own for
// BeforeEntry, the first serial slot's wet level, the first routing, the
// second serial slot's type and the serial gate's link (a gate in the first
// serial slot and in both sends).
struct RequestBanks
{
    // An entry the programs differ in that the tests write only before a
    // request: the program replaces it.
    static constexpr int BeforeEntry = VelaExt::FilCutoffEntry0;
    static constexpr int Programs = 4; // A, B, C, then D in "Other"
    RequestBanks()
    {
        namespace fs = std::filesystem;
        const std::string folders[] = {banks + "/Ambient Sounds", banks + "/Other"};
        const char* names[Programs] = {"A", "B", "C", "D"};
        for (const std::string& f : folders)
            fs::create_directories(f);
        const std::vector<unsigned char> gates = GatePatches::makePatch(GatePatches::Patches[0]);
        for (int k = 0; k < Programs; ++k) {
            auto maker = GatePatches::player();
            GatePatches::load(*maker, gates);
            Vela_c& vela = maker->plugin();
            vela.setParameterAutomated(BeforeEntry, 0.1f + 0.2f * k);
            vela.setParameterAutomated(VelaExt::FxWetEntry0 + 2, 0.15f + 0.2f * k);
            vela.setParameterAutomated(VelaExt::RoutingEntry0, k % 2 ? 1.0f : 0.0f);
            vela.setParameterValueAutomated(VelaExt::EffectTypeEntry0 + 3, 2 * k + 1);
            vela.setParameterValueAutomated(GatePatches::gateEntry(vela, 2, Gator_c::pLink), k % 3);
            const std::string path = folders[k < 3 ? 0 : 1] + "/" + names[k] + ".fxp";
            vela.exportPatch(0, Tool::Disk::Path_c(path.c_str()));
            EXPECT_TRUE(fs::exists(path)) << path;
        }
    }
    TestSupport::TempDir dir;
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    TestSupport::ScopedEnv data{"XDG_DATA_HOME", dir.file("data").c_str()};
    const std::string banks = dir.file("data") + "/Vendrax/Tessel 3 Banks";
};


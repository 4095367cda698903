#pragma once

#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vst/aeffect.h"

// A scriptable host callback for tests: answers the version request, hands out time
// information, answers pin queries and records what the plug-in asked for.
// One host is active at a time (the callback is a plain function pointer).
struct FakeHost {
    VstIntPtr version = 2400;
    bool giveTime = true;             // false: audioMasterGetTime answers null
    VstTimeInfo time{};
    VstIntPtr inputPinAnswer = 0;     // 0 = connected
    VstIntPtr outputPinAnswer = 0;

    int timeRequests = 0;
    VstIntPtr lastTimeMask = 0;
    int pinQueries = 0;
    struct Automation {
        VstInt32 index;
        float value;
    };
    std::vector<Automation> automated;
    std::vector<VstInt32> beginEdits, endEdits;
    int idles = 0;

    // audioMasterGetCurrentProcessLevel answers this (0: the host does not say).
    VstIntPtr processLevel = 0;
    // Set by a test around processReplacing; runs inside audioMasterGetTime, which the
    // effect asks at the start of every block (automation delivered inside a block).
    bool insideProcess = false;
    std::function<void()> duringTimeRequest;
    // Every audioMasterIOChanged: the descriptor's initialDelay then, and where it came from.
    struct IoChange {
        VstInt32 initialDelay;
        bool insideProcess;
        std::thread::id thread;
    };
    std::vector<IoChange> ioChanges;
    // Every audioMasterSizeWindow (width, height); answered by sizeWindow (none: 0).
    std::vector<std::pair<VstInt32, VstInt32>> sizeRequests;
    std::function<bool(int width, int height)> sizeWindow;

    FakeHost()
    {
        std::memset(&time, 0, sizeof(time));
        time.sampleRate = 44100.0;
        current = this;
    }
    ~FakeHost()
    {
        if (current == this)
            current = nullptr;
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    void setTempo(double bpm, bool valid = true)
    {
        time.tempo = bpm;
        time.flags = valid ? kVstTempoValid : 0;
    }

    static inline FakeHost* current = nullptr;

    static VstIntPtr VSTCALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* /*ptr*/, float opt)
    {
        FakeHost* h = current;
        if (!h)
            return 0;
        switch (opcode) {
        case audioMasterVersion:
            return h->version;
        case audioMasterGetTime:
            ++h->timeRequests;
            h->lastTimeMask = value;
            if (h->duringTimeRequest)
                h->duringTimeRequest();
            return h->giveTime ? reinterpret_cast<VstIntPtr>(&h->time) : 0;
        case audioMasterPinConnected:
            ++h->pinQueries;
            return value == 0 ? h->inputPinAnswer : h->outputPinAnswer;
        case audioMasterAutomate:
            h->automated.push_back({index, opt});
            return 0;
        case audioMasterBeginEdit:
            h->beginEdits.push_back(index);
            return 1;
        case audioMasterEndEdit:
            h->endEdits.push_back(index);
            return 1;
        case audioMasterIdle:
            ++h->idles;
            return 0;
        case audioMasterGetCurrentProcessLevel:
            return h->processLevel;
        case audioMasterIOChanged:
            h->ioChanges.push_back({effect ? effect->initialDelay : -1, h->insideProcess, std::this_thread::get_id()});
            return 1;
        case audioMasterSizeWindow:
            h->sizeRequests.push_back({index, static_cast<VstInt32>(value)});
            return h->sizeWindow && h->sizeWindow(index, static_cast<int>(value)) ? 1 : 0;
        default:
            return 0;
        }
    }
};

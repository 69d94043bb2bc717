// The simulator's thread: takes framed messages in arrival order, changes the
// memory, and sends the answers paced at MIDI wire speed.

#include "simulator/simulator.h"

#include "platform/clock.h"
#include "platform/file.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace simulator {

namespace {

constexpr uint64_t kByteMicros = 320; // 10 bits at 31 250 baud
constexpr uint64_t kNoiseIntervalMs = 1000;
constexpr size_t kNoiseClockEvery = 64;
// Longest single sleep of the idle thread; it re-checks its deadlines after.
constexpr uint64_t kIdleWaitMs = 60000;
// Messages waiting to be handled; beyond this (a flood on the port while a
// long dump goes out) new ones are dropped, as a device's full input buffer
// would drop them, instead of growing without bound.
constexpr size_t kInboxLimit = 4096;
// The byte that corrupt-block changes: the second packed data byte, a plain
// 7-bit data byte of every block; flipping its lowest bit moves the sum of
// the data by one, so the unchanged checksum cannot match.
constexpr size_t kCorruptedByte = 10;

// A system-exclusive message of a maker that is not ours (the
// non-commercial id 7D), as other gear on the same cable might send.
const std::vector<uint8_t> kForeignMessage = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7};
// What a second program talking to the device on the same ports puts on
// the line: bulk mode off, and an identity request.
const std::vector<std::vector<uint8_t>> kOtherProgramMessages = {
    {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7},
    {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
};
constexpr size_t kOtherProgramEvery = 10; // blocks of a dump

bool Equal(const uint8_t* m, size_t n, std::initializer_list<uint8_t> pattern) {
    return n == pattern.size() && std::memcmp(m, pattern.begin(), n) == 0;
}

std::vector<uint8_t> BulkModeMessage(bool on) {
    return {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, static_cast<uint8_t>(on ? 1 : 0), 0xF7};
}

} // namespace

struct Simulator::Impl {
    Options options;

    // Held from taking a copy of the memory to the end of writing it (and
    // while it is read again), so that an older copy is never written over
    // a newer one. Taken before `mutex`, never while holding it.
    std::mutex saveMutex;
    mutable std::mutex mutex;
    std::condition_variable wake;  // input, stop, fault changes
    std::condition_variable idle;  // WaitIdle
    std::deque<std::vector<uint8_t>> inbox;
    SysExSplitter splitter;
    Memory memory;
    Faults faults;
    Stats stats;
    bool bulkMode = false;
    bool busy = false;
    bool stop = false;
    bool dirty = false;
    bool poked = false; // faults or memory changed: the idle thread recomputes its deadlines
    uint64_t changedAt = 0;
    uint64_t nextNoiseMs = 0;
    // Song or pattern now being received: its first block replaced the old
    // one, later blocks append. A block of another one, or any other message
    // to this device, ends the reception.
    std::optional<std::pair<uint8_t, uint8_t>> receiving;
    // stop-receive: song and pattern blocks that arrived since the faults
    // were set, and whether the device has gone dead since.
    int blocksArrived = 0;
    bool unplugged = false;
    uint64_t wireFreeUs = 0; // when the output line is free again

    std::mutex outputMutex; // held while the output function runs
    Output output;

    std::thread thread;

    platform::Clock& Clock() const { return options.clock ? *options.clock : platform::GetClock(); }

    // --- output, on the thread -------------------------------------------------

    // Waits (without the lock) until program time `ms` or a stop; false on stop.
    bool WaitUntilMs(std::unique_lock<std::mutex>& lock, uint64_t ms) {
        Clock().WaitUntil(lock, wake, ms, [this] { return stop; });
        return !stop;
    }

    void Emit(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> out(outputMutex);
        if (output) output(bytes.data(), bytes.size());
    }

    // Sends one message: it leaves the line 320 us a byte after the line is
    // free, and is handed over when its last byte is out. With noise, an
    // active-sensing byte goes ahead of it and timing clocks sit inside it
    // (after its second byte and every 64 bytes from there).
    // Unpaced (burst), it is handed over at once, however busy the line is.
    bool Send(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& message, bool paced = true) {
        if (faults.silent || unplugged) return !stop;
        std::vector<uint8_t> bytes;
        if (faults.noise) {
            bytes.push_back(0xFE);
            for (size_t i = 0; i < message.size(); ++i) {
                if (i % kNoiseClockEvery == 2) bytes.push_back(0xF8);
                bytes.push_back(message[i]);
            }
        } else {
            bytes = message;
        }
        // The clock counts whole milliseconds: a message queued less than a
        // millisecond after the line fell free follows back to back, as a
        // UART with data waiting sends it, instead of waiting for the next
        // whole millisecond (which would add up to 1 ms a block to a dump).
        uint64_t nowUs = Clock().NowMs() * 1000;
        if (paced) {
            uint64_t beginUs = nowUs < wireFreeUs + 1000 ? wireFreeUs : nowUs;
            uint64_t endUs = beginUs + bytes.size() * kByteMicros;
            if (!WaitUntilMs(lock, (endUs + 999) / 1000)) return false;
            wireFreeUs = endUs;
        } else {
            wireFreeUs = nowUs;
        }
        ++stats.messagesSent;
        lock.unlock();
        Emit(bytes);
        lock.lock();
        return !stop;
    }

    void SendNoiseIfDue(std::unique_lock<std::mutex>& lock) {
        if (!faults.noise || faults.silent || unplugged) return;
        uint64_t now = Clock().NowMs();
        if (now < nextNoiseMs) return;
        nextNoiseMs = now + kNoiseIntervalMs;
        Send(lock, kForeignMessage);
    }

    // A dump: the blocks in order, with the dump faults applied. The faults
    // are read again before every block, so a test may change them mid-dump.
    void SendDump(std::unique_lock<std::mutex>& lock, const std::vector<Block>& blocks) {
        for (size_t i = 0; i < blocks.size() && !stop; ++i) {
            int position = static_cast<int>(i) + 1;
            if (faults.stopAfter >= 0 && position > faults.stopAfter) break;
            if (position != faults.dropBlock) {
                std::vector<uint8_t> bytes(blocks[i].begin(), blocks[i].end());
                if (position == faults.corruptBlock) bytes[kCorruptedByte] ^= 0x01;
                if (!Send(lock, bytes, !faults.burst)) return;
            }
            if (faults.otherProgram && position % kOtherProgramEvery == 0) {
                for (const auto& m : kOtherProgramMessages)
                    if (!Send(lock, m)) return;
            }
            if (faults.gapMs > 0 && i + 1 < blocks.size()) {
                if (!WaitUntilMs(lock, Clock().NowMs() + static_cast<uint64_t>(faults.gapMs))) return;
            }
            SendNoiseIfDue(lock);
        }
    }

    // --- handling, on the thread ---------------------------------------------------

    void Changed() {
        dirty = true;
        changedAt = Clock().NowMs();
    }

    void StoreBlock(const uint8_t* m) {
        std::pair<uint8_t, uint8_t> item{m[6], m[7]};
        auto& slot = item.first == 0x11 ? memory.songs[item.second] : memory.patterns[item.second];
        bool replacing = receiving != item;
        int used = memory.UsedBlocks() - (replacing ? static_cast<int>(slot.size()) : 0);
        if (used >= kMemoryBlocks) {
            ++stats.blocksRejected; // memory full: the block is lost
            return;
        }
        if (replacing) slot.clear();
        receiving = item;
        Block b;
        std::memcpy(b.data(), m, kBlockSize);
        slot.push_back(b);
        ++stats.blocksStored;
        Changed();
    }

    void Handle(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& message) {
        const uint8_t* m = message.data();
        size_t n = message.size();
        ++stats.messagesReceived;
        if (unplugged) {
            ++stats.messagesIgnored;
            return;
        }

        bool isBlock = n >= 7 && m[1] == 0x43 && m[2] == 0x00 && m[3] == 0x5F && (m[6] == 0x11 || m[6] == 0x12);
        // Another message of ours ends a reception; another maker's message
        // (which a backup made on a busy cable may hold between two blocks of
        // a song) does not.
        bool ours = n >= 2 && (m[1] == 0x43 || m[1] == 0x7E || m[1] == 0x7F);
        if (!isBlock && ours) receiving.reset();

        // Universal identity request, to us (device 00) or to all (7F).
        if (n == 6 && m[1] == 0x7E && (m[2] == 0x7F || m[2] == 0x00) && m[3] == 0x06 && m[4] == 0x01) {
            Send(lock, IdentityReply());
            return;
        }
        if (Equal(m, n, {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7})) {
            if (faults.noBulkMode) return;
            bulkMode = true;
            Send(lock, BulkModeMessage(true));
            return;
        }
        if (Equal(m, n, {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7})) {
            bulkMode = false;
            return;
        }
        if (Equal(m, n, {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7})) {
            Send(lock, BulkModeMessage(bulkMode));
            return;
        }
        if (!bulkMode) {
            ++stats.messagesIgnored;
            return;
        }
        if (isBlock) {
            if (faults.stopReceive >= 0 && blocksArrived >= faults.stopReceive) {
                unplugged = true;
                ++stats.messagesIgnored;
                return;
            }
            if (faults.stopReceive >= 0 && ++blocksArrived >= faults.stopReceive) unplugged = true;
            if (IsValidItemBlock(m, n))
                StoreBlock(m);
            else
                ++stats.blocksRejected;
            return;
        }
        // Parameter changes at 18 xx 00: clears.
        if (n == 9 && m[1] == 0x43 && m[2] == 0x10 && m[3] == 0x5F && m[4] == 0x18 && m[6] == 0x00 && m[8] == 0xF7) {
            if (m[5] == 0x00 && m[7] < kSongCount) {
                memory.songs[m[7]].clear();
                Changed();
                return;
            }
            if (m[5] == 0x01 && m[7] < kPatternCount) {
                memory.patterns[m[7]].clear();
                Changed();
                return;
            }
            if (m[5] == 0x02 && m[7] == 0x00) { // prelude of a whole-memory send
                memory = Memory{};
                Changed();
                return;
            }
        }
        // Dump requests.
        if (n == 8 && m[1] == 0x43 && m[2] == 0x20 && m[3] == 0x5F && m[7] == 0xF7) {
            if (m[4] == 0x15 && m[5] == 0x00 && m[6] == 0x00) {
                Send(lock, SongListReply(memory));
                return;
            }
            if (m[4] == 0x15 && m[5] == 0x01 && m[6] <= 1) {
                Send(lock, PatternListReply(memory, m[6]));
                return;
            }
            if (m[4] == 0x14 && m[5] == 0x00 && m[6] == 0x00) {
                SendDump(lock, DumpAllBlocks(memory));
                return;
            }
            if (m[4] == 0x11 && m[5] < kSongCount && m[6] == 0x00) {
                std::vector<Block> blocks = memory.songs[m[5]];
                SendDump(lock, blocks);
                return;
            }
        }
        ++stats.messagesIgnored;
    }

    void SaveIfDue(std::unique_lock<std::mutex>& lock, bool force) {
        if (!dirty || options.statePath.empty()) return;
        if (!force && Clock().NowMs() < changedAt + kSaveDelayMs) return;
        lock.unlock();
        {
            std::lock_guard<std::mutex> saving(saveMutex);
            lock.lock();
            if (!dirty) return; // written meanwhile
            Memory copy = memory;
            dirty = false;
            lock.unlock();
            const bool ok = SaveMemory(options.statePath, copy);
            lock.lock();
            if (!ok && !dirty) {
                // Try again after the next delay rather than losing the change.
                dirty = true;
                changedAt = Clock().NowMs();
            }
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            poked = false;
            if (!inbox.empty()) {
                std::vector<uint8_t> message = std::move(inbox.front());
                inbox.pop_front();
                busy = true;
                Handle(lock, message);
                busy = false;
                if (inbox.empty()) idle.notify_all();
                continue;
            }
            SendNoiseIfDue(lock);
            SaveIfDue(lock, false);
            if (stop || !inbox.empty()) continue;
            uint64_t now = Clock().NowMs();
            uint64_t deadline = now + kIdleWaitMs;
            if (dirty && !options.statePath.empty()) deadline = std::min(deadline, changedAt + kSaveDelayMs);
            if (faults.noise && !faults.silent && !unplugged) deadline = std::min(deadline, nextNoiseMs);
            if (deadline <= now) deadline = now + 1;
            Clock().WaitUntil(lock, wake, deadline, [this] { return stop || poked || !inbox.empty(); });
        }
    }
};

Simulator::Options Simulator::OptionsFromEnvironment(std::string* error) {
    Options o;
    o.statePath = DefaultStatePath();
    const char* f = std::getenv("NOVOX_SIM_FAULTS");
    if (f && *f) Faults::Parse(f, o.faults, error);
    return o;
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    s.faults = s.options.faults;
    s.memory = s.options.initialMemory;
    s.options.initialMemory = Memory{};
    if (!s.options.statePath.empty()) {
        if (platform::FileExists(s.options.statePath)) {
            Memory loaded;
            if (LoadMemory(s.options.statePath, loaded)) s.memory = std::move(loaded);
        } else {
            s.dirty = true; // a new state: write it soon
        }
    }
    s.changedAt = s.Clock().NowMs();
    s.nextNoiseMs = s.changedAt + kNoiseIntervalMs;
    s.thread = std::thread([&s] { s.Run(); });
}

Simulator::~Simulator() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.wake.notify_all();
    s.thread.join();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.SaveIfDue(lock, true);
}

void Simulator::SetOutput(Output output) {
    std::lock_guard<std::mutex> lock(impl_->outputMutex);
    impl_->output = std::move(output);
}

void Simulator::Receive(const uint8_t* bytes, size_t length) {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.splitter.Feed(bytes, length, [&s](const uint8_t* m, size_t n) {
            if (s.inbox.size() < kInboxLimit)
                s.inbox.emplace_back(m, m + n);
            else
                ++s.stats.messagesDropped;
        });
    }
    s.wake.notify_all();
}

void Simulator::SetFaults(const Faults& faults) {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (faults.noise && !s.faults.noise) s.nextNoiseMs = s.Clock().NowMs() + kNoiseIntervalMs;
        s.faults = faults;
        s.blocksArrived = 0;
        s.unplugged = false;
        s.poked = true;
    }
    s.wake.notify_all();
}

Faults Simulator::GetFaults() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->faults;
}

Memory Simulator::GetMemory() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->memory;
}

void Simulator::SetMemory(const Memory& memory) {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.memory = memory;
        s.receiving.reset();
        s.Changed();
        s.poked = true;
    }
    s.wake.notify_all();
}

bool Simulator::InBulkMode() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->bulkMode;
}

void Simulator::SetBulkMode(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bulkMode = on;
}

Simulator::Stats Simulator::GetStats() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stats;
}

bool Simulator::WaitIdle(uint64_t timeoutMs) {
    Impl& s = *impl_;
    std::unique_lock<std::mutex> lock(s.mutex);
    uint64_t deadline = s.Clock().NowMs() + timeoutMs;
    return s.Clock().WaitUntil(lock, s.idle, deadline, [&s] { return s.inbox.empty() && !s.busy; });
}

bool Simulator::Save() {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> saving(s.saveMutex);
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.options.statePath.empty()) return false;
    Memory copy = s.memory;
    s.dirty = false;
    lock.unlock();
    if (SaveMemory(s.options.statePath, copy)) return true;
    lock.lock();
    s.dirty = true; // the thread tries again later
    return false;
}

bool Simulator::Flush() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.dirty || s.options.statePath.empty()) return false;
    }
    return Save();
}

bool Simulator::Refresh() {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> saving(s.saveMutex);
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.dirty || s.options.statePath.empty()) return false;
        path = s.options.statePath;
    }
    Memory loaded;
    if (!platform::FileExists(path) || !LoadMemory(path, loaded)) return false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.dirty) return false; // changed while the file was read: this program's change wins
        s.memory = std::move(loaded);
        s.receiving.reset();
    }
    return true;
}

std::string StateLockName(const std::string& statePath) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(statePath, ec);
    if (ec) absolute = statePath;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return std::string("NovoX Simulator ") + (ec ? absolute : canonical).string();
}

Simulator& SharedSimulator() {
    static Simulator shared([] {
        std::string error;
        Simulator::Options o = Simulator::OptionsFromEnvironment(&error);
        if (!error.empty()) std::fprintf(stderr, "novodesk: %s\n", error.c_str());
        return o;
    }());
    return shared;
}

} // namespace simulator

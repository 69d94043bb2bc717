/*
 * Carries MIDI bytes between the program and a set of JACK ports that belong to one client. Send
 * puts a message into the ring buffer of its output, and the process callback turns it into a JACK
 * event in a later cycle. Incoming events go the other way through a single ring buffer shared by
 * the inputs, and a reader thread passes them to the receiver, so the receiver never runs on
 * JACK's process thread. Open has to succeed before Send is used, and destruction stops the
 * callback before the reader and the ring buffers go.
 */
#include "platform/midi_jack_ports.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <semaphore.h>
#include <thread>

namespace platform {
namespace {

// Each record in a ring buffer: a 32-bit port position, a 32-bit length,
// then the bytes.
struct RecordHead {
    // Position in the list of sources or destinations given to Open. The reader passes it to the
    // receiver; Process ignores it, as each output has its own ring buffer.
    uint32_t port;
    uint32_t length;
};

constexpr size_t kOutputQueueBytes = 4096;
constexpr size_t kInputQueueBytes = 65536;
// Longest wait for what was sent to leave before the client closes.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);

class JackPortSet final : public MidiPortSet {
public:
    JackPortSet() { sem_init(&arrived_, 0, 0); }

    // Teardown order matters: Process uses the ring buffers and the semaphore, and the reader uses
    // the input ring buffer, so both must have ended before these are freed. The receiver must not
    // destroy the set, since the join would then be the reader waiting for itself.
    ~JackPortSet() override {
        if (client_) {
            // What was handed to Send leaves in the next cycle; the client
            // stays until then (and one cycle more for the server to carry
            // it to the destination).
            const auto until = std::chrono::steady_clock::now() + kDrainLimit;
            while (!Drained() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const jack_nframes_t rate = jack_get_sample_rate(client_);
            const jack_nframes_t frames = jack_get_buffer_size(client_);
            // Two periods in microseconds: 256 frames at 48000 Hz give 2000000 * 256 / 48000 =
            // 10666.
            if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(2000000ULL * frames / rate));
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        // The flag is set before the post, so the reader sees it when it wakes from sem_wait;
        // without the post it could sleep forever and block the join.
        stop_.store(true);
        sem_post(&arrived_);
        if (reader_.joinable()) reader_.join();
        for (jack_ringbuffer_t* q : outQueues_) jack_ringbuffer_free(q);
        if (inQueue_) jack_ringbuffer_free(inQueue_);
        sem_destroy(&arrived_);
    }

    MidiResult Send(size_t output, const uint8_t* bytes, size_t length) override {
        // The limit of 2048 bytes lets every accepted message fit an empty ring buffer: with its
        // 8-byte head it takes 2056 of the 4095 usable bytes. A second one of that size gets
        // kMidiNotReady until Process has taken the first.
        if (output >= outs_.size() || !bytes || length == 0 || length > kOutputQueueBytes / 2) return kMidiInvalidParam;
        if (!connected_[output]) return kMidiNotEnabled;
        std::lock_guard lock(sendMutex_); // one writer per ring buffer
        jack_ringbuffer_t* q = outQueues_[output];
        const RecordHead head{static_cast<uint32_t>(output), static_cast<uint32_t>(length)};
        if (jack_ringbuffer_write_space(q) < sizeof head + length) return kMidiNotReady;
        jack_ringbuffer_write(q, reinterpret_cast<const char*>(&head), sizeof head);
        jack_ringbuffer_write(q, reinterpret_cast<const char*>(bytes), length);
        return kMidiOk;
    }

    bool Open(const std::string& clientName, const std::vector<std::string>& sources,
              const std::vector<std::string>& destinations, MidiPortSetReceiver receiver, MidiResult& result) {
        receiver_ = std::move(receiver);
        jack_status_t status{};
        // With JackNoStartServer the call fails when no server runs, instead of launching one.
        client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (!client_) {
            result = kMidiNotEnabled;
            return false;
        }
        inQueue_ = jack_ringbuffer_create(kInputQueueBytes);
        for (size_t i = 0; i < sources.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "in%zu", i + 1);
            ins_.push_back(jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
            if (!ins_.back()) return Fail(result);
        }
        for (size_t i = 0; i < destinations.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "out%zu", i + 1);
            outs_.push_back(jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
            outQueues_.push_back(jack_ringbuffer_create(kOutputQueueBytes));
            if (!outs_.back() || !outQueues_.back()) return Fail(result);
        }
        // Callback, ring buffers and reader are in place before activation, because Process may
        // run as soon as the client is active.
        if (!inQueue_ || jack_set_process_callback(client_, &JackPortSet::Process, this) != 0) return Fail(result);
        reader_ = std::thread([this] { Read(); });
        if (jack_activate(client_) != 0) return Fail(result);
        // JACK connects only ports of an active client. A source that can't be connected doesn't
        // fail Open; its input just stays silent.
        for (size_t i = 0; i < sources.size(); ++i) jack_connect(client_, sources[i].c_str(), jack_port_name(ins_[i]));
        connected_.assign(destinations.size(), false);
        // A destination that can't be connected doesn't fail Open either, but Send then answers
        // kMidiNotEnabled for it.
        for (size_t i = 0; i < destinations.size(); ++i)
            connected_[i] = jack_connect(client_, jack_port_name(outs_[i]), destinations[i].c_str()) == 0;
        result = kMidiOk;
        return true;
    }

private:
    bool Fail(MidiResult& result) {
        result = kMidiError;
        return false;
    }

    bool Drained() {
        std::lock_guard lock(sendMutex_);
        for (jack_ringbuffer_t* q : outQueues_)
            if (jack_ringbuffer_read_space(q) > 0) return false;
        return true;
    }

    // The server's process thread: no locks, no allocation.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackPortSet*>(arg);
        for (size_t i = 0; i < self->outs_.size(); ++i) {
            void* buffer = jack_port_get_buffer(self->outs_[i], frames);
            // The port buffer must be cleared in every cycle, even with nothing to send, or stale
            // events could go out again.
            jack_midi_clear_buffer(buffer);
            jack_ringbuffer_t* q = self->outQueues_[i];
            RecordHead head{};
            // Send writes head and bytes in two steps, so a head can be visible before its bytes;
            // such a record waits for a later cycle.
            while (jack_ringbuffer_peek(q, reinterpret_cast<char*>(&head), sizeof head) == sizeof head &&
                   jack_ringbuffer_read_space(q) >= sizeof head + head.length) {
                // Every event gets frame offset 0, which keeps the order of the queue. The head is
                // consumed only after the reservation succeeds, so a refused record stays whole.
                jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, head.length);
                if (!event) break; // the port's buffer is full: the next cycle
                jack_ringbuffer_read_advance(q, sizeof head);
                jack_ringbuffer_read(q, reinterpret_cast<char*>(event), head.length);
            }
        }
        bool any = false;
        for (size_t i = 0; i < self->ins_.size(); ++i) {
            void* buffer = jack_port_get_buffer(self->ins_[i], frames);
            const uint32_t count = jack_midi_get_event_count(buffer);
            for (uint32_t e = 0; e < count; ++e) {
                jack_midi_event_t event{};
                if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0) continue;
                const RecordHead head{static_cast<uint32_t>(i), static_cast<uint32_t>(event.size)};
                // No room: the event is lost, as on a MIDI line whose
                // receiver is behind.
                if (jack_ringbuffer_write_space(self->inQueue_) < sizeof head + event.size) continue;
                jack_ringbuffer_write(self->inQueue_, reinterpret_cast<const char*>(&head), sizeof head);
                jack_ringbuffer_write(self->inQueue_, reinterpret_cast<const char*>(event.buffer), event.size);
                any = true;
            }
        }
        // One post covers all events of the cycle, which is why Read empties the ring buffer on
        // each wake-up.
        if (any) sem_post(&self->arrived_);
        return 0;
    }

    void Read() {
        std::vector<uint8_t> bytes;
        while (!stop_.load()) {
            sem_wait(&arrived_);
            RecordHead head{};
            // Whole records only: the process thread may be writing the next.
            while (jack_ringbuffer_peek(inQueue_, reinterpret_cast<char*>(&head), sizeof head) == sizeof head &&
                   jack_ringbuffer_read_space(inQueue_) >= sizeof head + head.length) {
                jack_ringbuffer_read_advance(inQueue_, sizeof head);
                bytes.resize(head.length);
                jack_ringbuffer_read(inQueue_, reinterpret_cast<char*>(bytes.data()), head.length);
                // The bytes are valid only during the call, as the vector is reused for the next
                // record. Once stop_ is set, remaining records are discarded.
                if (receiver_ && !stop_.load()) receiver_(head.port, bytes.data(), bytes.size());
            }
        }
    }

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ins_, outs_;
    std::vector<jack_ringbuffer_t*> outQueues_;
    // Filled at the end of Open and unchanged afterwards, so Send reads it without the lock.
    std::vector<bool> connected_;
    jack_ringbuffer_t* inQueue_ = nullptr;
    std::mutex sendMutex_;
    sem_t arrived_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    MidiPortSetReceiver receiver_;
};

} // namespace

// Returns null on failure, with the reason in result: kMidiNotEnabled when no client could be
// opened, kMidiError for a later step.
std::unique_ptr<MidiPortSet> OpenJackPortSet(const std::string& clientName, const std::vector<std::string>& sources,
                                             const std::vector<std::string>& destinations,
                                             MidiPortSetReceiver receiver, MidiResult& result) {
    auto set = std::make_unique<JackPortSet>();
    if (!set->Open(clientName, sources, destinations, std::move(receiver), result)) return nullptr;
    return set;
}

} // namespace platform

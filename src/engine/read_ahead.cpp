#include "engine/read_ahead.hpp"

#include <algorithm>
#include <utility>

namespace reelwright {

ReadAhead::ReadAhead() : m_slots(kSlots) {}

ReadAhead::~ReadAhead()
{
    if (!m_reader.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_active = false;
    }
    m_work.notify_one();
    m_reader.join();
}

bool ReadAhead::WorkForReader() const
{
    return m_active && m_next < m_batch.size() && m_next < m_taken + kSlots;
}

void ReadAhead::Start(std::vector<Planned> files)
{
    Stop();
    if (files.empty()) {
        return;
    }
    if (!m_reader.joinable()) {  // started with the first batch: many engines never need it
        for (Slot& slot : m_slots) {
            slot.Buffer = std::make_unique<std::uint8_t[]>(kLargestFile);
        }
        m_engineReader = std::make_unique<InputFile>(kLargestFile);
        m_reader = std::thread([this] { Run(); });
    }
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_batch = std::move(files);
        m_next = 0;
        m_taken = 0;
        m_active = true;
        wake = m_readerWaiting;
    }
    if (wake) {
        m_work.notify_one();
    }
}

const ReadAheadFile* ReadAhead::Take(const std::string& path)
{
    if (!m_active) {
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    if (m_taken >= m_batch.size() || m_batch[m_taken].Path != path) {
        lock.unlock();
        Stop();
        return nullptr;
    }
    // Until the file is read, the engine reads the next one not yet taken
    // up itself rather than wait; it waits only while the reader is at work
    // on the last ones.
    Slot& slot = m_slots[m_taken % kSlots];
    while (!(slot.Ready && slot.Index == m_taken)) {
        if (m_next < m_batch.size() && m_next < m_taken + kSlots) {
            const std::size_t index = m_next++;
            Slot& own = m_slots[index % kSlots];
            const Planned& planned = m_batch[index];
            lock.unlock();
            ReadOne(planned, *m_engineReader, own);
            lock.lock();
            own.Index = index;
            own.Ready = true;
            continue;
        }
        m_engineWaiting = true;
        m_ready.wait(lock, [&] { return slot.Ready && slot.Index == m_taken; });
        m_engineWaiting = false;
    }
    return &slot.File;
}

void ReadAhead::Done()
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_slots[m_taken % kSlots].Ready = false;
        ++m_taken;
        if (m_taken == m_batch.size()) {
            m_active = false;
            m_batch.clear();
        }
        // A reader held up by full slots is woken once half of them are free.
        wake = m_readerWaiting && m_active && m_next + kSlots / 2 <= m_taken + kSlots && WorkForReader();
    }
    if (wake) {
        m_work.notify_one();
    }
}

void ReadAhead::Stop()
{
    std::unique_lock lock(m_mutex);
    m_active = false;
    m_engineWaiting = true;
    m_ready.wait(lock, [&] { return !m_readerBusy; });
    m_engineWaiting = false;
    for (Slot& slot : m_slots) {
        slot.Ready = false;
    }
    m_batch.clear();
    m_next = 0;
    m_taken = 0;
}

void ReadAhead::Run()
{
    InputFile reader(kLargestFile);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_quit && !WorkForReader()) {
            m_readerWaiting = true;
            m_work.wait(lock, [&] { return m_quit || WorkForReader(); });
            m_readerWaiting = false;
        }
        if (m_quit) {
            return;
        }
        const std::size_t index = m_next++;
        m_readerBusy = true;
        const Planned& planned = m_batch[index];
        Slot& slot = m_slots[index % kSlots];
        lock.unlock();
        ReadOne(planned, reader, slot);
        lock.lock();
        slot.Index = index;
        slot.Ready = true;
        m_readerBusy = false;
        if (m_engineWaiting) {
            m_ready.notify_one();
        }
    }
}

void ReadAhead::ReadOne(const Planned& planned, InputFile& reader, Slot& slot)
{
    ReadAheadFile& file = slot.File;
    file = ReadAheadFile {};
    file.Data = slot.Buffer.get();
    file.OpenError = reader.Open(planned.Path, &planned.Listed).Code();
    if (file.OpenError != 0) {
        return;
    }
    // Up to where a read finds the end, whatever the listing said (files of
    // /proc list 0 bytes); one that holds more than a slot is left to the
    // engine, which reads it in full.
    const InputFile::PartialRead read = reader.Read(slot.Buffer.get(), kLargestFile);
    file.ReadError = read.Outcome.Code();
    file.Size = read.Delivered;
    file.Whole = file.ReadError != 0 || reader.AtEnd();
    file.Changed = file.ReadError == 0 && reader.ChangedSinceOpen();
    file.Identity = reader.Identity();
    (void)reader.Close();  // read only: a close has nothing to lose
}

}  // namespace reelwright

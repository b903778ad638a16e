// The applet requests as mailbox words: each writes its arguments in the order
// the applets have always been sent them, then runs the applet.
#include "AppletMailbox.h"

#include "SambaConnection.h"

// Every monitor command passes here: a stop request is honoured before it (a
// stop between two commands leaves the monitor idle and the port ready for
// the next update), and its error ends the request.
template <class Call>
bool AppletMailbox::Send(AppletReply& reply, Call call)
{
    if (m_stopRequested.load(std::memory_order_acquire)) {
        reply.stopped = true;
        return false;
    }
    std::int32_t error = 0;
    call(&error);
    reply.serverError = error;
    return error == 0;
}

AppletReply AppletMailbox::Initialise()
{
    return Request({{kMailboxArg0, 0}, {kMailboxArg2, 0}, {kMailboxCommand, kAppletInit}});
}

AppletReply AppletMailbox::Unlock(std::uint32_t region)
{
    return Request({{kMailboxCommand, kAppletUnlock}, {kMailboxArg0, region}});
}

AppletReply AppletMailbox::Lock(std::uint32_t region)
{
    return Request({{kMailboxCommand, kAppletLock}, {kMailboxArg0, region}});
}

AppletReply AppletMailbox::Write(std::uint32_t bufferAddress, std::uint32_t length, std::uint32_t offset)
{
    return Request({{kMailboxCommand, kAppletWrite},
                    {kMailboxArg0, bufferAddress},
                    {kMailboxArg1, length},
                    {kMailboxArg2, offset}},
                   true);
}

AppletReply AppletMailbox::Gpnvm(bool set, std::uint32_t bit)
{
    return Request({{kMailboxCommand, kAppletGpnvm}, {kMailboxArg0, set ? 1u : 0u}, {kMailboxArg1, bit}});
}

AppletReply AppletMailbox::Checksum(std::uint32_t offset, std::uint32_t length)
{
    return Request({{kMailboxCommand, kAppletChecksum}, {kMailboxArg0, offset}, {kMailboxArg1, length}}, true);
}

AppletReply AppletMailbox::UniqueId()
{
    return Request({{kMailboxCommand, kAppletUniqueId}});
}

AppletReply AppletMailbox::ReadLockRegionSize()
{
    AppletReply reply = ReadWord(kMailboxArg3);
    reply.result &= 0xFFFF;  // the high half counts the regions
    return reply;
}

AppletReply AppletMailbox::ReadWord(std::uint32_t address)
{
    AppletReply reply;
    Send(reply, [&](std::int32_t* error) {
        std::int32_t word = 0;
        m_server.SbReadWord(m_handle, &word, std::int32_t(address), error);
        reply.result = std::uint32_t(word);
    });
    return reply;
}

AppletReply AppletMailbox::WriteWord(std::uint32_t address, std::uint32_t value)
{
    AppletReply reply;
    WriteWord(reply, {address, value});
    return reply;
}

AppletReply AppletMailbox::WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    AppletReply reply;
    Send(reply, [&](std::int32_t* error) {
        m_server.SbWriteBlock(m_handle, std::int32_t(address), data, std::int32_t(length), error);
    });
    return reply;
}

AppletReply AppletMailbox::ReadBlock(std::uint32_t address, std::uint8_t* data, std::uint32_t length)
{
    AppletReply reply;
    Send(reply, [&](std::int32_t* error) {
        m_server.SbReadBlock(m_handle, std::int32_t(address), data, std::int32_t(length), error);
    });
    return reply;
}

// The words in the order given, the run, and for requests with a result the
// read of argument 0; the first failure ends it.
AppletReply AppletMailbox::Request(std::initializer_list<Word> words, bool resultInArg0)
{
    AppletReply reply;
    for (const Word& word : words)
        if (!WriteWord(reply, word))
            return reply;
    if (Run(reply) && resultInArg0)
        reply = ReadWord(kMailboxArg0);
    return reply;
}

bool AppletMailbox::WriteWord(AppletReply& reply, Word word)
{
    return Send(reply, [&](std::int32_t* error) {
        m_server.SbWriteWord(m_handle, std::int32_t(word.value), std::int32_t(word.address), error);
    });
}

// Every applet run: the go, then the read of the command word, which the
// monitor answers only once the applet is back (so its failure counts as the
// run's and waits with the go's time-out), then the status. True when the
// applet's status is 0.
bool AppletMailbox::Run(AppletReply& reply)
{
    const bool ran = Send(reply, [&](std::int32_t* error) {
        std::int32_t word = 0;
        m_server.SbGo(m_handle, std::int32_t(kAppletAddress), error);
        if (*error == 0)
            m_server.SbReadWord(m_handle, &word, std::int32_t(kMailboxCommand), error);
    });
    if (!ran) {
        reply.whileRunning = !reply.stopped;
        return false;
    }
    reply = ReadWord(kMailboxStatus);
    reply.status = reply.Ok() ? reply.result : 0;
    reply.result = 0;
    return reply.Ok();
}

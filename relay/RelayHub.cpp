/*
 * Turns each connection's socket.io frames into room actions. Frame charges the frame and byte
 * buckets, enforces a role-dependent size and parses the packet. Events go through either the
 * scanner fast path or a JSON parse into Event's dispatch. Rooms map a room id to one desktop and
 * at most one phone: Create and Join bind those roles, while Dismiss, DropPhone, EndRoom and
 * Closed unbind them. CloseConn only marks a connection closing and asks the sink to close it; the
 * entry stays, ignored by Frame and Tick, until the server reports Closed. Tick sends heartbeats
 * and closes silent connections.
 */
#include "relay/RelayHub.h"

#include "relay/PhoneRequest.h"
#include "relay/RandomId.h"
#include "relay/RelayLog.h"
#include "sio/JsonText.h"
#include "sio/Packet.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace qn::relay {

namespace {

// Every event must use this endpoint; a disconnect with no endpoint also counts as leaving it.
constexpr std::string_view kEndpoint = "/navi";

// Room ids are capabilities: logs show only enough to tell sessions apart.
std::string Short(const std::string& id)
{
    // An id shorter than six characters comes back whole.
    return id.substr(0, 6);
}

// Events always carry their arguments as a JSON array, so a single value is wrapped in a
// one-element array.
Json::Value Args(Json::Value first)
{
    Json::Value args(Json::arrayValue);
    args.append(std::move(first));
    return args;
}

// Exactly '#' followed by six hex digits in either case, so "#12ab" fails on length. The cast
// keeps isxdigit away from negative char values.
bool IsInkColor(const std::string& text)
{
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

Json::Value GuestStatus(bool online)
{
    Json::Value status(Json::objectValue);
    status["type"] = "guest_status";
    status["online"] = online;
    return status;
}

} // namespace

// Only a reference to the sink is kept, so the sink must outlive the hub.
RelayHub::RelayHub(RelaySink& sink, Limits limits) : m_sink(sink), m_limits(limits) {}

bool RelayHub::RoomHasPhone(const std::string& room) const
{
    const auto it = m_rooms.find(room);
    return it != m_rooms.end() && it->second.phone != 0;
}

// Every bucket starts full, so a new connection can burst at once. Setting lastEvent here starts
// the idleWithoutRoom clock, and "1::" acknowledges the socket.io connection.
void RelayHub::Opened(ConnId id, const std::string& sid, Clock::time_point now)
{
    Conn conn;
    conn.sid = sid;
    conn.lastSeen = now;
    conn.lastEvent = now;
    conn.lastHeartbeat = now;
    conn.requests = TokenBucket::Full(m_limits.phoneBurst, now);
    conn.frames = TokenBucket::Full(m_limits.frameBurst, now);
    conn.bytes = TokenBucket::Full(m_limits.byteBurst, now);
    conn.heartbeats = TokenBucket::Full(m_limits.heartbeatBurst, now);
    m_conns[id] = std::move(conn);
    m_sink.Send(id, "1::");
}

void RelayHub::Frame(ConnId id, std::string_view text, Clock::time_point now)
{
    const auto it = m_conns.find(id);
    // Frames for unknown connections, or for ones already closing, are ignored without being
    // counted.
    if (it == m_conns.end() || it->second.closing)
        return;
    Conn& conn = it->second;
    // Whatever a frame holds, what it may cost is settled before it is read.
    if (!TakeFrameTokens(id, conn, text.size(), now))
        return;
    // Tokens are charged before this check, so an oversize frame still costs. Only a phone may
    // send up to kPhoneFrameBytes; everyone else is held to kSmallFrameBytes.
    if (text.size() > FrameLimit(id)) {
        Drop(id, conn, "frame too large for the connection's role", std::to_string(text.size()) + " bytes");
        return;
    }
    const std::optional<sio::Packet> packet = sio::Packet::Parse(text, sio::Acceptance::Relay);
    if (!packet) {
        Drop(id, conn, "malformed packet");
        return;
    }
    // Refreshed only after a frame parses, so malformed traffic does not keep a connection alive.
    conn.lastSeen = now;
    switch (packet->type) {
    case sio::Packet::Disconnect:
        if (packet->endpoint.empty() || packet->endpoint == kEndpoint)
            CloseConn(id);
        return;
    case sio::Packet::Connect:
        if (packet->endpoint != kEndpoint) {
            Drop(id, conn, "connect to an unknown endpoint");
            return;
        }
        // Events are refused until this flag is set.
        conn.navi = true;
        conn.lastEvent = now;
        m_sink.Send(id, "1::/navi");
        return;
    case sio::Packet::Heartbeat:
        // A heartbeat updates lastSeen but not lastEvent, so a connection that only sends
        // heartbeats still reaches the idle limits in Tick. With a burst of 3 and 0.5 per second,
        // a fourth heartbeat in the same instant closes the connection.
        conn.heartbeats.Refill(m_limits.heartbeatBurst, m_limits.heartbeatRatePerSecond, now);
        if (!conn.heartbeats.Take())
            CloseOffender(id, conn, "it floods heartbeats", true);
        return;
    case sio::Packet::Event:
        break;
    default:
        Drop(id, conn, "packet of an unused type");
        return;
    }
    if (packet->endpoint != kEndpoint || !conn.navi) {
        Drop(id, conn, "event outside a connected /navi");
        return;
    }
    conn.lastEvent = now;
    // For a phone, m_frame is prefilled with "5::/navi:" and handed to the scanner. When the
    // scanner accepts the data, the result is forwarded after one request token, like Forward, and
    // the rate-limit outcome ends the handling either way. Data the scanner does not take falls
    // through to the JSON path. The room lookup holds because a phone's role is cleared before its
    // room is erased.
    if (m_fastPath && conn.role == Role::Phone) {
        m_frame.assign("5::");
        m_frame += kEndpoint;
        m_frame += ':';
        if (m_scanner.Scan(packet->data, m_frame)) {
            if (TakeToken(id, conn, now)) {
                m_sink.Send(m_rooms.at(conn.room).desktop, m_frame);
                ++m_forwarded;
            }
            return;
        }
    }
    // Runs only on the JSON path, so its size rule sees only events the scanner did not take.
    if (!PreCheckEvent(id, conn, packet->data))
        return;
    Json::Value event;
    std::string error;
    if (!sio::JsonText::Parse(packet->data, event, sio::Acceptance::Relay, &error)) {
        Drop(id, conn, "event with bad JSON", error);
        return;
    }
    if (!event.isObject() || !event["name"].isString()) {
        Drop(id, conn, "event without a string name");
        return;
    }
    const Json::Value& args = event["args"];
    if (!args.isNull() && !args.isArray()) {
        Drop(id, conn, "event whose args are not an array");
        return;
    }
    // A missing args member becomes an empty array, so the handlers can call size and empty
    // without null checks.
    Event(id, conn, event["name"].asString(), args.isNull() ? Json::Value(Json::arrayValue) : args, now);
}

void RelayHub::Event(ConnId id, Conn& conn, const std::string& name, const Json::Value& args, Clock::time_point now)
{
    // These names must stay in step with kKnown in PreCheckEvent, which drops any other name
    // before its JSON is read.
    if (name == "create")
        Create(id, conn, args);
    else if (name == "join")
        Join(id, conn, args);
    else if (name == "msg")
        Forward(id, conn, args, now);
    else if (name == "dismiss_guest")
        DismissGuest(id, conn, args);
    else if (name == "dismiss")
        Dismiss(id, conn, args);
    else if (name == "ping")
        Ping(id, conn, args);
    else if (name == "ink")
        Ink(id, conn, args);
    else
        Drop(id, conn, "unknown event", name.substr(0, 32));
}

void RelayHub::Create(ConnId id, Conn& conn, const Json::Value& args)
{
    if (args.empty() || !args[0].isString()) {
        Drop(id, conn, "create without a room id");
        return;
    }
    const std::string room = args[0].asString();
    // A repeated create from the room's own desktop is a no-op rather than a drop.
    if (conn.role == Role::Desktop && conn.room == room)
        return;  // repeated create: the room is there already
    if (conn.role != Role::None) {
        Drop(id, conn, "create from a connection that has a role");
        Refuse(id, "role");
        return;
    }
    // The room id is the creator's own session id: nobody can take over or
    // squat another desktop's room, and every room id is unguessable.
    if (room != conn.sid) {
        Drop(id, conn, "create of a room that is not the session's own");
        Refuse(id, "room");
        return;
    }
    conn.role = Role::Desktop;
    conn.room = room;
    // A repeated join from the phone already in that room is a no-op.
    m_rooms[room].desktop = id;
    RelayLog::Write(RelayLog::Info, "room %s created", Short(room).c_str());
}

void RelayHub::Join(ConnId id, Conn& conn, const Json::Value& args)
{
    if (args.empty() || !args[0].isString()) {
        RefuseJoin(id, conn, "join without a room id", "bad_request");
        return;
    }
    const std::string roomId = args[0].asString();
    if (conn.role == Role::Phone && conn.room == roomId)
        return;
    if (conn.role != Role::None) {
        // A phone reaches only the room it joined first; a desktop joins none.
        Drop(id, conn, "join from a connection that has a role");
        Refuse(id, "role");
        return;
    }
    const auto it = m_rooms.find(roomId);
    // An unknown room and an ill-formed id get the same "no_room" answer, and both count toward
    // failedJoins.
    if (!RandomId::IsWellFormed(roomId) || it == m_rooms.end()) {
        RefuseJoin(id, conn, "join of an unknown room", "no_room");
        return;
    }
    Room& room = it->second;
    // Resuming needs a non-empty stored token, so once DismissGuest clears it no join can resume
    // until a fresh join makes a new one.
    const bool resumes = args.size() > 1 && args[1].isString() && !room.resumeToken.empty()
                         && args[1].asString() == room.resumeToken;
    const bool wasOnline = room.phone != 0;
    if (wasOnline && !resumes) {
        RefuseJoin(id, conn, "join of a room that has a phone", "busy");
        return;
    }
    // The same page came back on a new connection before the old one was seen to end.
    if (wasOnline)
        DropPhone(room, "replaced");
    conn.role = Role::Phone;
    conn.room = roomId;
    room.phone = id;
    // A fresh join replaces the token, which shuts out the previous phone; a resume keeps the
    // token the page already holds.
    if (!resumes)
        room.resumeToken = RandomId::Make();
    SendEvent(id, "joined", Args(room.resumeToken));
    if (!room.ink.empty())
        SendEvent(id, "ink", Args(room.ink));
    // The desktop hears "online" only when the room had no phone; a resume that replaces a live
    // phone changes nothing it can see.
    if (!wasOnline)
        SendEvent(room.desktop, "notify", Args(GuestStatus(true)));
    RelayLog::Write(RelayLog::Info, "phone joined room %s", Short(roomId).c_str());
}

// Refusals are counted per connection: with maxFailedJoins 8, the eighth refused join closes it. A
// join refused for already having a role is not counted here.
void RelayHub::RefuseJoin(ConnId id, Conn& conn, const char* what, const char* reason)
{
    Drop(id, conn, what);
    Refuse(id, reason);
    if (++conn.failedJoins >= m_limits.maxFailedJoins)
        CloseOffender(id, conn, "too many refused joins", false);
}

// True only for the desktop that created the room named by args[0]; otherwise the event is logged
// as dropped and false is returned.
bool RelayHub::OwnsRoom(ConnId id, const Conn& conn, const Json::Value& args, const char* what)
{
    if (args.empty() || !args[0].isString()) {
        Drop(id, conn, what, "without a room id");
        return false;
    }
    if (conn.role != Role::Desktop || conn.room != args[0].asString()) {
        Drop(id, conn, what, "refused: not the room's creator");
        return false;
    }
    return true;
}

void RelayHub::DismissGuest(ConnId id, Conn& conn, const Json::Value& args)
{
    if (!OwnsRoom(id, conn, args, "dismiss_guest"))
        return;
    Room& room = m_rooms[conn.room];
    // The token is cleared before the phone is dropped, so the dismissed page cannot rejoin by
    // resuming.
    room.resumeToken.clear();
    if (room.phone != 0)
        DropPhone(room, "guest");
}

void RelayHub::Dismiss(ConnId id, Conn& conn, const Json::Value& args)
{
    if (!OwnsRoom(id, conn, args, "dismiss"))
        return;
    // The room id is copied and the desktop's role cleared before EndRoom. The connection stays
    // open with no role, so idleWithoutRoom applies to it from then on.
    const std::string room = conn.room;
    conn.role = Role::None;
    conn.room.clear();
    EndRoom(room, "room");
}

void RelayHub::Ping(ConnId id, Conn& conn, const Json::Value& args)
{
    if (conn.role != Role::Desktop) {
        Drop(id, conn, "ping from a connection that created no room");
        return;
    }
    // Exactly one string of at most kMaxPingBytes (64) bytes; the room id is not part of ping's
    // arguments.
    if (args.size() != 1 || !args[0].isString() || args[0].asString().size() > kMaxPingBytes) {
        Drop(id, conn, "ping without one short text");
        return;
    }
    // Without a phone nobody would answer; the desktop simply hears nothing.
    if (const ConnId phone = m_rooms.at(conn.room).phone; phone != 0)
        SendEvent(phone, "ping", args);
}

void RelayHub::Ink(ConnId id, Conn& conn, const Json::Value& args)
{
    if (!OwnsRoom(id, conn, args, "ink"))
        return;
    if (args.size() != 2 || !args[1].isString() || !IsInkColor(args[1].asString())) {
        Drop(id, conn, "ink", "without a colour #rrggbb");
        return;
    }
    Room& room = m_rooms.at(conn.room);
    // Stored in the room so that Join sends the colour to every phone that joins later.
    room.ink = args[1].asString();
    if (room.phone != 0)
        SendEvent(room.phone, "ink", Args(room.ink));
}

void RelayHub::Forward(ConnId id, Conn& conn, const Json::Value& args, Clock::time_point now)
{
    if (conn.role != Role::Phone) {
        Drop(id, conn, "msg from a connection that joined no room");
        return;
    }
    // The token is taken before normalising, so malformed requests still use up the phone's rate.
    if (!TakeToken(id, conn, now))
        return;
    std::string error;
    const std::optional<Json::Value> request = args.empty() ? std::nullopt : PhoneRequest::Normalize(args[0], error);
    if (!request) {
        Drop(id, conn, "msg with a bad request", args.empty() ? "no args" : error);
        return;
    }
    const Room& room = m_rooms.at(conn.room);
    SendEvent(room.desktop, "msg", Args(*request));
    ++m_forwarded;
}

bool RelayHub::TakeToken(ConnId id, Conn& conn, Clock::time_point now)
{
    // Unlike frame refusals, each refused request is logged on its own.
    conn.requests.Refill(m_limits.phoneBurst, m_limits.phoneRatePerSecond, now);
    if (conn.requests.Take())
        return true;
    Drop(id, conn, "msg over the rate limit");
    return false;
}

bool RelayHub::TakeFrameTokens(ConnId id, Conn& conn, size_t bytes, Clock::time_point now)
{
    conn.frames.Refill(m_limits.frameBurst, m_limits.frameRatePerSecond, now);
    conn.bytes.Refill(m_limits.byteBurst, m_limits.byteRatePerSecond, now);
    // Both buckets are checked before either is charged, so a refused frame costs nothing. A
    // success resets the count of consecutive refusals.
    if (conn.frames.Has(1) && conn.bytes.Has(double(bytes))) {
        conn.frames.Take(1);
        conn.bytes.Take(double(bytes));
        conn.overRate = 0;
        return true;
    }
    // One line per run of dropped frames: a flood must not become a flood of log lines.
    if (conn.overRate++ == 0)
        Drop(id, conn, "frames over the connection's rate");
    else
        ++m_dropped;
    if (conn.overRate >= m_limits.floodCloseAfter)
        CloseOffender(id, conn, "it keeps sending over its rate", true);
    return false;
}

// What an event may be is decided from its name and size before its JSON is
// read: a large event is only ever a phone's request in the form the scanner
// takes, and an unknown name is dropped unread.
bool RelayHub::PreCheckEvent(ConnId id, Conn& conn, std::string_view data)
{
    // With the fast path on, a phone's large plain request has already been forwarded before this
    // point. Any event still over kSmallFrameBytes is dropped here. With the fast path off, large
    // events go on to the JSON reader.
    if (m_fastPath && data.size() > kSmallFrameBytes) {
        Drop(id, conn, "large event that is not a phone's plain request", std::to_string(data.size()) + " bytes");
        return false;
    }
    const std::optional<std::string_view> name = PhoneMsgScanner::EventName(data);
    if (!name)
        return true;  // the full reader reports what is wrong with it
    static constexpr std::string_view kKnown[] = {"create", "join", "msg", "dismiss_guest", "dismiss", "ping", "ink"};
    if (std::find(std::begin(kKnown), std::end(kKnown), *name) == std::end(kKnown)) {
        Drop(id, conn, "unknown event", std::string(name->substr(0, 32)));
        return false;
    }
    // A msg from a connection that is not a phone is dropped before its possibly large JSON is
    // parsed.
    if (*name == "msg" && conn.role != Role::Phone) {
        Drop(id, conn, "msg from a connection that joined no room");
        return false;
    }
    return true;
}

size_t RelayHub::FrameLimit(ConnId id) const
{
    const auto it = m_conns.find(id);
    // Unknown connections get the small limit.
    return it != m_conns.end() && it->second.role == Role::Phone ? kPhoneFrameBytes : kSmallFrameBytes;
}

void RelayHub::Closed(ConnId id)
{
    const auto it = m_conns.find(id);
    if (it == m_conns.end())
        return;
    // The entry is moved out and erased first, so the cleanup below no longer finds this
    // connection in m_conns.
    const Conn conn = std::move(it->second);
    m_conns.erase(it);
    if (conn.role == Role::Desktop) {
        // Ending a desktop's room also drops and closes that room's phone.
        EndRoom(conn.room, "room");
    } else if (conn.role == Role::Phone) {
        const auto r = m_rooms.find(conn.room);
        // The id comparison keeps the close of a replaced or dismissed phone from touching the
        // room. DropPhone has already cleared room.phone and the phone's role, so no "offline"
        // notice follows for it.
        if (r != m_rooms.end() && r->second.phone == id) {
            r->second.phone = 0;
            SendEvent(r->second.desktop, "notify", Args(GuestStatus(false)));
            RelayLog::Write(RelayLog::Info, "phone left room %s", Short(conn.room).c_str());
        }
    }
}

void RelayHub::Tick(Clock::time_point now)
{
    std::vector<ConnId> idle;
    for (auto& [id, conn] : m_conns) {
        if (conn.closing)
            continue;
        const auto quiet = now - conn.lastEvent;
        // Closes a connection after idleTimeout (85 s) with no packet at all, or after a quiet
        // spell with no event. That spell is 30 s for a connection without a role and 1 h for one
        // with a role. A desktop that only sends heartbeats keeps lastSeen fresh but is closed
        // after 1 h.
        if (now - conn.lastSeen > m_limits.idleTimeout
            || quiet > (conn.role == Role::None ? m_limits.idleWithoutRoom : m_limits.heartbeatsOnly)) {
            idle.push_back(id);
        } else if (now - conn.lastHeartbeat >= m_limits.heartbeatInterval) {
            // Otherwise the server sends its own heartbeat every heartbeatInterval (25 s by
            // default).
            conn.lastHeartbeat = now;
            m_sink.Send(id, "2::");
        }
    }
    for (ConnId id : idle) {
        // The connection is marked closing only; its entry remains until the server calls Closed.
        RelayLog::Write(RelayLog::Info, "closing silent connection %s", Short(m_conns[id].sid).c_str());
        CloseConn(id);
    }
}

void RelayHub::SendEvent(ConnId conn, std::string_view name, const Json::Value& args)
{
    m_sink.Send(conn, sio::Packet::EventFrame(kEndpoint, sio::JsonText::Event(name, args)));
}

void RelayHub::Refuse(ConnId conn, const char* reason)
{
    SendEvent(conn, "refused", Args(reason));
}

void RelayHub::DropPhone(Room& room, const char* reason)
{
    // room.phone is cleared first, so the later Closed for this phone finds it is no longer the
    // room's phone.
    const ConnId phone = room.phone;
    room.phone = 0;
    const auto it = m_conns.find(phone);
    if (it == m_conns.end())
        return;
    // Clearing the role means Closed does nothing for the room once this connection ends.
    it->second.role = Role::None;
    it->second.room.clear();
    SendEvent(phone, "dismissed", Args(reason));
    CloseConn(phone);
}

void RelayHub::EndRoom(const std::string& roomId, const char* reason)
{
    const auto it = m_rooms.find(roomId);
    if (it == m_rooms.end())
        return;
    if (it->second.phone != 0)
        DropPhone(it->second, reason);
    m_rooms.erase(it);
    RelayLog::Write(RelayLog::Info, "room %s ended", Short(roomId).c_str());
}

// Only counts and logs the refusal; the connection stays open.
void RelayHub::Drop(ConnId, const Conn& conn, const char* what, const std::string& detail)
{
    ++m_dropped;
    RelayLog::Write(RelayLog::Warning, "dropped %s from %s%s%s", what, Short(conn.sid).c_str(),
                    detail.empty() ? "" : ": ", detail.c_str());
}

void RelayHub::CloseOffender(ConnId id, const Conn& conn, const char* why, bool flooding)
{
    RelayLog::Write(RelayLog::Warning, "closing %s: %s", Short(conn.sid).c_str(), why);
    // The sink hears why the connection was closed, and whether it was flooding, before the close.
    m_sink.Offence(id, why, flooding);
    CloseConn(id);
}

void RelayHub::CloseConn(ConnId id)
{
    const auto it = m_conns.find(id);
    // Idempotent through the closing flag: a second call sends nothing.
    if (it == m_conns.end() || it->second.closing)
        return;
    it->second.closing = true;
    // The socket.io disconnect for /navi goes out before the sink is asked to close the
    // connection.
    m_sink.Send(id, "0::/navi");
    m_sink.Close(id);
}

} // namespace qn::relay

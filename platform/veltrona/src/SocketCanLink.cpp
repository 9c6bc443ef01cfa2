#include "SocketCanLink.h"

#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>

#ifndef IFF_LOWER_UP  // <linux/if.h> has it, but clashes with <net/if.h>
#define IFF_LOWER_UP 0x10000
#endif

namespace veltrona {

namespace {

uint16_t attrType(const rtattr* a) {
    return a->rta_type & NLA_TYPE_MASK;
}

// The CAN attributes inside IFLA_INFO_DATA.
void readCanData(const rtattr* data, LinkState& state) {
    int len = static_cast<int>(RTA_PAYLOAD(data));
    for (auto* c = static_cast<const rtattr*>(RTA_DATA(data)); RTA_OK(c, len); c = RTA_NEXT(c, len)) {
        if (attrType(c) == IFLA_CAN_BITTIMING && RTA_PAYLOAD(c) >= sizeof(can_bittiming)) {
            can_bittiming bt;
            std::memcpy(&bt, RTA_DATA(c), sizeof bt);
            state.bitrate = bt.bitrate;
        } else if (attrType(c) == IFLA_CAN_STATE && RTA_PAYLOAD(c) >= sizeof(uint32_t)) {
            uint32_t s;
            std::memcpy(&s, RTA_DATA(c), sizeof s);
            state.canState = static_cast<int>(s);
        }
    }
}

void readNewLink(const nlmsghdr* nh, LinkState& state) {
    auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(nh));
    state = LinkState();
    state.flags = ifi->ifi_flags;
    int len = static_cast<int>(IFLA_PAYLOAD(nh));
    for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (attrType(a) != IFLA_LINKINFO) continue;
        int l2 = static_cast<int>(RTA_PAYLOAD(a));
        for (auto* b = static_cast<const rtattr*>(RTA_DATA(a)); RTA_OK(b, l2); b = RTA_NEXT(b, l2))
            if (attrType(b) == IFLA_INFO_DATA) readCanData(b, state);
    }
}

}  // namespace

bool LinkState::up() const {
    return (flags & IFF_UP) != 0;
}

bool LinkState::carrier() const {
    return (flags & IFF_RUNNING) != 0 && (flags & IFF_LOWER_UP) != 0;
}

bool LinkState::busOff() const {
    return canState == CAN_STATE_BUS_OFF;
}

std::vector<uint8_t> linkRequest(int ifindex, uint32_t seq) {
    struct {
        nlmsghdr nh;
        ifinfomsg ifi;
    } req;
    std::memset(&req, 0, sizeof req);
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.nh.nlmsg_type = RTM_GETLINK;
    req.nh.nlmsg_flags = NLM_F_REQUEST;
    req.nh.nlmsg_seq = seq;
    req.ifi.ifi_family = AF_UNSPEC;
    req.ifi.ifi_index = ifindex;
    const auto* p = reinterpret_cast<const uint8_t*>(&req);
    return std::vector<uint8_t>(p, p + req.nh.nlmsg_len);
}

LinkNews readLinkMessages(const void* buf, size_t size, int ifindex, uint32_t seq, LinkState& state) {
    LinkNews news;
    // Walked with a count that never goes below zero: NLMSG_NEXT takes a last message whose length is not
    // a multiple of 4 past the end, where NLMSG_OK on an unsigned count would let it read on.
    const auto* next = static_cast<const uint8_t*>(buf);
    size_t left = size;
    while (left >= sizeof(nlmsghdr)) {
        const auto* nh = reinterpret_cast<const nlmsghdr*>(next);
        if (nh->nlmsg_len < sizeof(nlmsghdr) || nh->nlmsg_len > left) break;
        const size_t step = std::min<size_t>(NLMSG_ALIGN(nh->nlmsg_len), left);
        next += step;
        left -= step;
        const bool answer = seq != 0 && nh->nlmsg_seq == seq;
        if (nh->nlmsg_type == NLMSG_ERROR || nh->nlmsg_type == NLMSG_DONE) {
            news.answered = news.answered || answer;
            continue;
        }
        if (nh->nlmsg_type != RTM_NEWLINK && nh->nlmsg_type != RTM_DELLINK) continue;
        if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
        if (static_cast<const ifinfomsg*>(NLMSG_DATA(nh))->ifi_index != ifindex) continue;
        news.answered = news.answered || answer;
        if (nh->nlmsg_type == RTM_DELLINK) {
            news.removed = true;
            continue;
        }
        readNewLink(nh, state);
        news.changed = true;
    }
    return news;
}

}  // namespace veltrona

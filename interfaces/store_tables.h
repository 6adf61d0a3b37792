// The eight policy tables of the store database, one per rule list, in list-index order:
// the four white lists (process, IP address, registry key, DNS), then the four black lists.
// The plug-in writes them; other components of the agent read them under these names.
#ifndef EDR_INTERFACES_STORE_TABLES_H_
#define EDR_INTERFACES_STORE_TABLES_H_

constexpr int kPolicyTableCount = 8;

constexpr const char* kPolicyTableNames[kPolicyTableCount] = {
    "PROCESS_WHITELIST", "IP_WHITELIST", "REGKEY_WHITELIST", "dns_whitelist",
    "PROCESS_BLACKLIST", "IP_BLACKLIST", "REGKEY_BLACKLIST", "dns_blacklist",
};

#endif  // EDR_INTERFACES_STORE_TABLES_H_

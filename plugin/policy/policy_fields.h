// The field blocks of the rule records: the one place where a field's name, width and store
// column are written. The records, the record operations, the local policy file and the
// store statements are all generated from these lists.
//
// FIELD(member, width, column) — `member` is also the attribute name in the policy and in
// the local policy file; `column` is the store column that the field fills.
#ifndef EDR_PLUGIN_POLICY_POLICY_FIELDS_H_
#define EDR_PLUGIN_POLICY_POLICY_FIELDS_H_

// Process rule.
#define EDR_BLOCK_PROCESS(FIELD)                  \
  FIELD(Name, 1024, "processName")                \
  FIELD(PrimaryFileName, 1024, "primaryFileName") \
  FIELD(Version, 1024, "version")                 \
  FIELD(ProductName, 1024, "productName")         \
  FIELD(Sign, 1024, "sign")                       \
  FIELD(CompanyName, 1024, "companyName")         \
  FIELD(Md5, 1024, "md5")                         \
  FIELD(SHA1, 1024, "sha1")                       \
  FIELD(SHA256, 1024, "sha256")                   \
  FIELD(Relations, 1024, "relations")             \
  FIELD(AppType, 1024, "appTypeId")               \
  FIELD(Fits, 1024, "fits")

// IP address rule.
#define EDR_BLOCK_IP(FIELD)                         \
  FIELD(IPv4IPv6, 10, "IPv4IPv6")                   \
  FIELD(address, 1024, "address")                   \
  FIELD(ProcAssociateType, 10, "ProcAssociateType") \
  FIELD(ProcAssociateNames, 40960, "ProcAssociateNames")

// Registry key rule.
#define EDR_BLOCK_REGKEY(FIELD)                     \
  FIELD(Regkey, 1024, "regKey")                     \
  FIELD(Regkeyname, 1024, "regKeyName")             \
  FIELD(Regkeyvalue, 1024, "regKeyValue")           \
  FIELD(ProcAssociateType, 10, "ProcAssociateType") \
  FIELD(ProcAssociateNames, 40960, "ProcAssociateNames")

// DNS rule.
#define EDR_BLOCK_DNS(FIELD)      \
  FIELD(DnsType, 1024, "dnstype") \
  FIELD(DnsName, 1024, "dnsname")

// Black-list handling.
#define EDR_BLOCK_BLACK(FIELD)         \
  FIELD(Disposal, 16, "Disposal")      \
  FIELD(Audit, 16, "Audit")            \
  FIELD(Alarm, 16, "Alarm")            \
  FIELD(AlarmTitle, 256, "AlarmTitle") \
  FIELD(AlarmContent, 2048, "AlarmContent")

// Tail of every record.
#define EDR_BLOCK_TAIL(FIELD)         \
  FIELD(PolicyId, 36, "PolicyId")     \
  FIELD(ExtField1, 1024, "extField1") \
  FIELD(ExtField2, 1024, "extField2") \
  FIELD(ExtField3, 1024, "extField3")

// The record types: their blocks laid end to end.
#define EDR_FIELDS_PROCESS_WHITE(FIELD) EDR_BLOCK_PROCESS(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_IP_WHITE(FIELD) EDR_BLOCK_IP(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_REGKEY_WHITE(FIELD) EDR_BLOCK_REGKEY(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_DNS(FIELD) EDR_BLOCK_DNS(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_PROCESS_BLACK(FIELD) \
  EDR_BLOCK_PROCESS(FIELD) EDR_BLOCK_BLACK(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_IP_BLACK(FIELD) EDR_BLOCK_IP(FIELD) EDR_BLOCK_BLACK(FIELD) EDR_BLOCK_TAIL(FIELD)
#define EDR_FIELDS_REGKEY_BLACK(FIELD) \
  EDR_BLOCK_REGKEY(FIELD) EDR_BLOCK_BLACK(FIELD) EDR_BLOCK_TAIL(FIELD)

#endif  // EDR_PLUGIN_POLICY_POLICY_FIELDS_H_

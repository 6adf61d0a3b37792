// The key of the records' hash (RecordHash): one per process, drawn from the system's
// randomness, so that no one outside the process can compute records that collide in it.
#ifndef EDR_PLUGIN_POLICY_RECORD_HASH_KEY_H_
#define EDR_PLUGIN_POLICY_RECORD_HASH_KEY_H_

#include "text/siphash.h"

// The process's key: drawn by DrawRecordHashKey at the first call, from any thread, and the
// same ever after.
const SipKey& RecordHashKey();

// A new key from the system's randomness (RtlGenRandom). Should the system have none to give,
// the key is mixed from what differs between processes and moments instead (the clocks,
// addresses that the system lays out anew for each process, the thread, a count of draws),
// with a line at kLogFailure: weaker, since someone who could watch the process's clock and
// layout closely might guess it, but never a key known in advance.
SipKey DrawRecordHashKey();

#endif  // EDR_PLUGIN_POLICY_RECORD_HASH_KEY_H_

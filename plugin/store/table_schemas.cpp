/*
 * Holds the fixed SQL text and table names for the policy lists in one constant array and hands
 * out a row by list index. A caller takes the row from PolicyTable, runs its create statement,
 * then builds its insert, max-id and delete statements from the two names. The array never
 * changes, so a returned reference stays good for the life of the program and needs no lock.
 */
#include "plugin/store/table_schemas.h"

#include "interfaces/store_tables.h"

namespace {

// A row's position is its list index: 0 to 3 are the white tables for process, IP, registry key
// and DNS, 4 to 7 the black ones in the same order, so reordering rows would send a list's rules
// to another table. IF NOT EXISTS leaves a table that is already there as it is: a column changed
// here does not reach existing databases.
const PolicyTableSchema kPolicyTables[] = {
    {"CREATE TABLE IF NOT EXISTS  PROCESS_WHITELIST(id INTEGER PRIMARY KEY NOT NULL,"
     "processName varchar(128),primaryFileName varchar(512),version varchar(50),"
     "productName varchar(100),sign varchar(100),companyName varchar(100),md5 varchar(33),"
     "sha1 varchar(41),sha256 varchar(65),relations INTEGER,appTypeId INTEGER,"
     "fits varchar(256),PolicyId varchar(36),extField1 varchar(1024),"
     "extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[0], "PROCESS_WHITELIST"},
    {"CREATE TABLE IF NOT EXISTS  IP_WHITELIST(id INTEGER PRIMARY KEY NOT NULL,"
     "IPv4IPv6 INTEGER,address varchar(1024),ProcAssociateType INTEGER,"
     "ProcAssociateNames varchar(40960),PolicyId varchar(36),extField1 varchar(256),"
     "extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[1], "IP_WHITELIST"},
    {"CREATE TABLE IF NOT EXISTS  REGKEY_WHITELIST(id INTEGER PRIMARY KEY NOT NULL,"
     "regKey varchar(512),regKeyName varchar(100),regKeyValue varchar(100),"
     "ProcAssociateType INTEGER,ProcAssociateNames varchar(40960),PolicyId varchar(36),"
     "extField1 varchar(256),extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[2], "REGKEY_WHITELIST"},
    {"CREATE TABLE IF NOT EXISTS  dns_whitelist(id INTEGER PRIMARY KEY NOT NULL,"
     "dnstype INTEGER,dnsname varchar(256),PolicyId varchar(36),extField1 varchar(256),"
     "extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[3], "dns_whitelist"},
    {"CREATE TABLE IF NOT EXISTS  PROCESS_BLACKLIST(id INTEGER PRIMARY KEY NOT NULL,"
     "processName varchar(128),primaryFileName varchar(512),version varchar(50),"
     "productName varchar(100),sign varchar(100),companyName varchar(100),md5 varchar(33),"
     "sha1 varchar(41),sha256 varchar(65),relations INTEGER,appTypeId INTEGER,"
     "fits varchar(256),Disposal INTEGER,Audit INTEGER,Alarm INTEGER,"
     "AlarmTitle varchar(256),AlarmContent varchar(2048),PolicyId varchar(36),"
     "extField1 varchar(1024),extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[4], "PROCESS_BLACKLIST"},
    {"CREATE TABLE IF NOT EXISTS  IP_BLACKLIST(id INTEGER PRIMARY KEY NOT NULL,"
     "IPv4IPv6 INTEGER,address varchar(1024),ProcAssociateType INTEGER,"
     "ProcAssociateNames varchar(40960),Disposal INTEGER,Audit INTEGER,Alarm INTEGER,"
     "AlarmTitle varchar(256),AlarmContent varchar(2048),PolicyId varchar(36),"
     "extField1 varchar(256),extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[5], "IP_BLACKLIST"},
    {"CREATE TABLE IF NOT EXISTS  REGKEY_BLACKLIST(id INTEGER PRIMARY KEY NOT NULL,"
     "regKey varchar(512),regKeyName varchar(100),regKeyValue varchar(100),"
     "ProcAssociateType INTEGER,ProcAssociateNames varchar(40960),Disposal INTEGER,"
     "Audit INTEGER,Alarm INTEGER,AlarmTitle varchar(256),AlarmContent varchar(2048),"
     "PolicyId varchar(36),extField1 varchar(256),extField2 varchar(256),"
     "extField3 varchar(256))",
     kPolicyTableNames[6], "REGKEY_BLACKLIST"},
    {"CREATE TABLE IF NOT EXISTS  dns_BLACKLIST(id INTEGER PRIMARY KEY NOT NULL,"
     "dnstype INTEGER,dnsname varchar(256),PolicyId varchar(36),extField1 varchar(256),"
     "extField2 varchar(256),extField3 varchar(256))",
     kPolicyTableNames[7], "dns_BLACKlist"},
};

}  // namespace

const PolicyTableSchema& PolicyTable(int list_index) {
  // The cast to unsigned and the remainder keep every int inside the array: 8 gives row 0 and -1
  // gives 4294967295 % 8 = 7. An index out of range therefore picks a real table instead of
  // failing, so callers must check it first. The 8 has to match the number of rows.
  return kPolicyTables[static_cast<unsigned>(list_index) % 8u];
}

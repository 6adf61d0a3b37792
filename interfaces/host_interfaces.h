// What the agent's plug-in framework (the host) and the plug-in see of each other: the
// plug-in object interface, the main-bus call, and the function-code parameter with its
// elements. A host implements IFunParam and IParamElement and the host object; the plug-in
// implements IFunPlugin. The order of the virtual operations is binding.
//
// Threads: any host thread may call into a plug-in object; the plug-in's policy worker and
// the hit-log export call the main-bus call and the host object from their own threads.
// Nothing may throw across these calls.
//
// The binary contract, which a host built with another compiler must match. On 32-bit
// Windows it is the Microsoft C++ ABI, since the agent's framework is built with Microsoft's
// compiler:
//  - the exports (CreateFunPlugin, SendBlackAndWhiteLog) are extern "C" __cdecl and exported
//    undecorated; the main-bus call is a __cdecl function with variable arguments;
//  - the interface methods use the member convention __thiscall (this in ECX, the callee pops
//    its arguments); every argument and result is 32 bits wide (WCHAR is 2 bytes, BOOL 4);
//  - each object starts with its vtable pointer, and the slots lie in the order declared
//    here, counted from 0:
//      0 SetTag  1 GetTag  2 AddRef  3 SpareOpA  4 FinalRelease  5 Release  6 GetStatusWord
//      7 SetMainBusCall  8 SpareOpB  9 SpareOpC  10 SpareOpD  11 SpareOpE  12 SetHostObject
//      13 HandleFunCode  14 SpareOpF
//    and for the whitelist plug-in object (IEDRWhitelist) further
//      15 the deleting destructor  16 QueryById
//    Slot 15 is what the Microsoft compiler makes of a class's virtual destructor: one slot,
//    called with a 32-bit flags argument that the callee pops, bit 0 set meaning "free the
//    memory too", returning the object's address. It is declared as an ordinary operation
//    so that every compiler, GCC included (which would give a virtual destructor two slots),
//    lays it out the same; no other interface here has a destructor slot.
// On x64 Windows (the same header, the x64 Microsoft ABI) there is one calling convention
// for all of these: the first four arguments in RCX, RDX, R8 and R9 (this first), the caller
// reserving their home space and popping; pointers, the vtable pointer and every slot are 8
// bytes, the 32-bit arguments and results stay 32 bits; the slots and their order are those
// above, slot 15 with its 32-bit flags argument included.
// tests/shell/vtable_order_test.cpp calls every slot by index, in the Linux build and in the
// Windows builds under Wine; tests/windows/msvc_host is a host built in the Microsoft ABI, for
// x86 and for x64.
//
// The header needs only the compiler's <stdint.h> and two Windows types, WCHAR and BOOL: from
// <windows.h> where the host has it, declared here for a freestanding Windows host, and from
// the platform layer (which stands in for <windows.h>) on POSIX.
#ifndef EDR_INTERFACES_HOST_INTERFACES_H_
#define EDR_INTERFACES_HOST_INTERFACES_H_

#include <stdint.h>

#if !defined(_WIN32)
#include "platform/win_api.h"
#elif __has_include(<windows.h>)
#include <windows.h>
#else
typedef wchar_t WCHAR;
typedef int BOOL;
#endif

// The host's main-bus call: a code and further arguments by code. The plug-in uses
//   0x700003, module id, level                  -> non-zero: the host wants such lines
//   0x700002, module id, level, const char* source file, int line,
//             const WCHAR* format, va_list* arguments of the format   -> ignored
//   0x103, 0x201, 0x10040150, 0x10040180, const WCHAR* message       -> 0: accepted
typedef int (*MainBusCall)(int code, ...);

constexpr int kBusLogLevelQuery = 0x700003;
constexpr int kBusLogLine = 0x700002;
constexpr int kBusEventNotify = 0x103;

class IParamElement;
class IFunParam;

// The host's base object interface.
class IQamObject {
 public:
  virtual void SetTag(int32_t tag) = 0;
  virtual int32_t GetTag() = 0;
  // Interlocked; returns the new count.
  virtual int32_t AddRef() = 0;
  virtual int32_t SpareOpA() = 0;
  // Called by Release just before the object is destroyed.
  virtual void FinalRelease() = 0;
  // Interlocked; returns the new count; at 0 the object is destroyed (not the static ones).
  virtual int32_t Release() = 0;
  virtual int32_t GetStatusWord() = 0;

 protected:
  ~IQamObject() = default;
};

// The host's plug-in interface: what the host calls on a plug-in object, and what the
// plug-in calls on the host object it was given.
class IFunPlugin : public IQamObject {
 public:
  // A non-null call becomes the process-wide main-bus call; null changes nothing.
  virtual void SetMainBusCall(MainBusCall call) = 0;
  virtual int32_t SpareOpB(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual void SpareOpC(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual void SpareOpD(int32_t, int32_t) = 0;
  // Writes 0 through `out` when it is not null; returns 4.
  virtual int32_t SpareOpE(int32_t, int32_t* out) = 0;
  // Null: returns 1 and stores nothing; otherwise keeps the host object and returns 0.
  // The host object must outlive the plug-in object.
  virtual int32_t SetHostObject(IFunPlugin* host) = 0;
  // Handles one function code. `param` may be null; the callee does not keep it.
  virtual int32_t HandleFunCode(IFunParam* param) = 0;
  virtual int32_t SpareOpF(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;

 protected:
  ~IFunPlugin() = default;
};

// One element of a function-code parameter: a name, attributes, a text and children.
// Elements belong to their parameter and live as long as it does.
class IParamElement {
 public:
  virtual IParamElement* FirstChild() = 0;   // null when there is none
  virtual IParamElement* NextSibling() = 0;  // null after the last
  virtual void SetName(const WCHAR* name) = 0;
  // Copies the element's text, cut to fit, with its terminator into `buffer`.
  //   length  /* IN: buffer size in characters; OUT: the text's length */
  virtual void GetText(WCHAR* buffer, uint32_t* length) = 0;
  // TRUE: the value and its terminator are in `buffer`. FALSE: nothing was copied and
  // `length` holds the value's length (so a buffer of length + 1 fits it), or 0 when the
  // element has no such attribute or its value is empty.
  //   length  /* IN: buffer size in characters; OUT: see above */
  virtual BOOL GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) = 0;
  // Sets or replaces an attribute; a new one goes after the others.
  virtual void SetAttribute(const WCHAR* name, const WCHAR* value) = 0;

 protected:
  ~IParamElement() = default;
};

// A function-code parameter: a function code and index, named parameters, and a list of
// elements; the host can also give it whole as UTF-8 XML text.
class IFunParam {
 public:
  // Releases the caller's reference; the parameter is destroyed with the last one.
  virtual void Release() = 0;
  // The parameter as zero-terminated UTF-8 XML text.
  //   length  /* IN: buffer size in bytes; OUT: bytes the whole text needs, terminator
  //              included. When that is more than the buffer held, the buffer holds
  //              nothing usable and the caller asks again with a larger one. */
  virtual void GetXmlText(char* buffer, uint32_t* length, int32_t flag) = 0;
  // The first element, or null when the parameter has none. The flag is the framework's
  // and does not change the result.
  virtual IParamElement* GetFirstParamElement(int32_t flag) = 0;
  // TRUE and the code in `code`, or FALSE when the parameter carries no code.
  virtual BOOL GetFunCode(uint32_t* code) = 0;
  virtual void SetFunCode(uint32_t code) = 0;
  // TRUE: the named parameter's value, cut to fit, with its terminator in `buffer`.
  //   length  /* IN: buffer size in characters; OUT: the value's length */
  virtual BOOL GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t flag) = 0;
  virtual void SetParam(const WCHAR* name, const WCHAR* value, int32_t flag) = 0;
  virtual BOOL GetFunIndex(uint16_t* index) = 0;
  virtual void SetFunIndex(uint16_t index) = 0;

 protected:
  ~IFunParam() = default;
};

// The whitelist plug-in object that CreateFunPlugin(0x100401) gives: the IFunPlugin
// operations and two more (slots 15 and 16, see the top of this header).
class IEDRWhitelist : public IFunPlugin {
 public:
  // The deleting destructor: destroys the object, and with kDeleteObjectMemory in `flags`
  // also frees its memory; returns the object's address. A host normally calls Release,
  // which destroys the object with its last reference.
  virtual void* DeletingDestructor(uint32_t flags) = 0;
  // Id 0x100401: adds a reference, stores the object's address through `out` and returns 0.
  // Any other id: returns 1 and leaves `out` untouched.
  virtual int32_t QueryById(uint32_t id, void** out) = 0;

 protected:
  ~IEDRWhitelist() = default;
};
constexpr uint32_t kDeleteObjectMemory = 1;

// The plug-in ids of CreateFunPlugin.
constexpr uint32_t kWhitelistPluginId = 0x100401;
constexpr uint32_t kMainBusReceiverId = 0xff000001;

// The export of a plug-in library: a plug-in object by id, or null.
typedef IFunPlugin* (*CreateFunPluginFn)(uint32_t id);
// The export of the same name of the agent's base library, which creates objects of several
// kinds: id 1 gives a new IFunParam (the caller releases it), 0xff000001 the library's
// main-bus receiver, an IFunPlugin that lives as long as the library.
typedef void* (*CreateAgentObjectFn)(uint32_t id);
constexpr uint32_t kFunParamObjectId = 1;

#endif  // EDR_INTERFACES_HOST_INTERFACES_H_

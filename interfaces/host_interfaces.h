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
// Windows the exports (CreateFunPlugin, SendBlackAndWhiteLog) are extern "C" __cdecl and
// exported undecorated; the main-bus call is a __cdecl function with variable arguments; the
// interface methods use the compiler's member convention, __thiscall on i686 (this in ECX,
// the callee pops its arguments), as the Microsoft compiler does; each object starts with
// its vtable pointer, and the slots lie in the order declared here (a destructor is never a
// slot of these interfaces). tests/shell/vtable_order_test.cpp calls every slot by index,
// in the Linux build and in the Windows build under Wine.
#ifndef EDR_INTERFACES_HOST_INTERFACES_H_
#define EDR_INTERFACES_HOST_INTERFACES_H_

#include <cstdint>

#include "platform/win_api.h"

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

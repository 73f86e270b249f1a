/* The handful of Windows types and result codes the HLSL compiler's sources
 * name, for building it on the build machine, which has no windows.h. */
#ifndef HLSLC_WINDOWS_STUB_H
#define HLSLC_WINDOWS_STUB_H
#include <stdint.h>

/* Supplies the Windows type names, GUID layout, HRESULT codes and helper macros that the HLSL
   compiler's sources use, so they build without windows.h. Each typedef fixes a Windows name to an
   exact-width integer. SUCCEEDED and FAILED decide success by an HRESULT's sign. */
typedef int32_t HRESULT;
typedef int BOOL;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef float FLOAT;
typedef uint64_t UINT64;
typedef int32_t INT;
typedef char CHAR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef uint16_t WCHAR;
typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
#define REFIID const IID *
#define REFGUID const GUID *

#include <stddef.h>
/* Steps back from a member's address by that member's offset: a field at offset 8, found at
   address 0x1008, gives its struct at 0x1000. */
#define CONTAINING_RECORD(address, type, field) \
    ((type *)((char *)(address) - offsetof(type, field)))

#ifndef min
/* Either argument may be evaluated twice. A min defined earlier is kept. */
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif

/* Atomics through the compiler's builtins. */
#define HAVE_SYNC_ADD_AND_FETCH 1
#define HAVE_SYNC_BOOL_COMPARE_AND_SWAP 1
#define HAVE_ATOMIC_EXCHANGE_N 1

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004)
#define DXGI_ERROR_ALREADY_EXISTS ((HRESULT)0x887A0036)
/* Every E_ and DXGI_ code above has its top bit set, so it is negative as an int32_t and fails.
   S_FALSE (1) still counts as success. */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif

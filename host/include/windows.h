/*
 * windows.h: the Win32, GDI and WGL subset that pyramid is written against,
 * provided on Linux by our own host layer (host/win32 over a native backend).
 *
 * Provides the types, the constants the program and its tests use (with their
 * documented values) and the functions, with C linkage. Calling-convention
 * macros (WINAPI, CALLBACK, APIENTRY) expand to nothing: there is one ABI here.
 *
 * It is deliberately small. A name that pyramid does not use is not declared;
 * adding one means implementing it in host/win32 with its documented
 * behaviour, not just declaring it.
 */
#ifndef PYRAMID_HOST_WINDOWS_H
#define PYRAMID_HOST_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------------- */

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
/* Fixed at 32 bits rather than unsigned long, which is 64 bits on 64-bit Linux and would break the
   record layouts below, DEVMODEA's 148 bytes among them. */
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef short SHORT;
typedef char CHAR;
/* Pointer-sized, as are LPARAM and LRESULT, because messages carry addresses: WM_CREATE passes a
   CREATESTRUCTA through lParam, and a 32-bit type would cut it short. */
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef void *LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Handles are distinct pointer types so that the compiler catches a DC passed
 * where a window is expected. Their values are the host's own tokens (table
 * references, tagged ids or fixed constants) and are never dereferenced. */
#define PYRAMID_DECLARE_HANDLE(name) \
    struct name##__;                 \
    typedef struct name##__ *name
PYRAMID_DECLARE_HANDLE(HWND);
PYRAMID_DECLARE_HANDLE(HDC);
PYRAMID_DECLARE_HANDLE(HGLRC);
PYRAMID_DECLARE_HANDLE(HINSTANCE);
PYRAMID_DECLARE_HANDLE(HICON);
PYRAMID_DECLARE_HANDLE(HBRUSH);
PYRAMID_DECLARE_HANDLE(HMENU);
#undef PYRAMID_DECLARE_HANDLE
/* The same type as HICON, so the compiler does not catch a cursor passed where an icon is
   expected. */
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
/* The result is unsigned. 0x00500064 gives 80 here and 100 from LOWORD, but a packed coordinate of
   -5 reads as 65531 until it is cast to short. */
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
/* Each half is cut to 16 bits first, so a negative low half cannot spill into the high one:
   MAKELONG(-1, 2) is 0x0002FFFF. The high half is widened to DWORD so that the shift is done
   unsigned. */
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
/* The step through DWORD stops sign extension. With a high half of 0x8000 the LONG is negative,
   and widening it directly to 64 bits would fill the upper 32 bits with ones. */
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
/* Carries a 16-bit number in a string parameter. The result is no address, so code that takes such
   a name must tell the two apart before reading any characters. */
#define MAKEINTRESOURCEA(i) ((LPSTR)((uintptr_t)((WORD)(i))))

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

/* Right and bottom lie just outside the rectangle, so the width is right - left and the height
   bottom - top, with no 1 added. */
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

/* ---- Messages ------------------------------------------------------------- */

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    /* Milliseconds in 32 bits, which wrap after about 49.7 days. Measure intervals by unsigned
       subtraction, which stays right across the wrap, not by comparing two times. */
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
/* Windows uses the low four bits of wParam itself, so mask with 0xFFF0 before comparing with an
   SC_ value: 0xF063 becomes 0xF060, SC_CLOSE. */
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400

/* WM_ACTIVATE, low word of wParam */
#define WA_INACTIVE 0
#define WA_ACTIVE 1

/* WM_SIZE, wParam */
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

/* WM_SYSCOMMAND, wParam */
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

/* PeekMessageA flags */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

/* Returns FALSE at once when nothing is waiting, so a render loop can draw between messages.
   Filters of 0 and 0 let all messages through. */
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg);
/* Queues the WM_CHAR that belongs to a key-down message and leaves the message itself unchanged.
   Call it before DispatchMessageA, or the program gets keys but no characters. */
BOOL WINAPI TranslateMessage(const MSG *lpMsg);
LRESULT WINAPI DispatchMessageA(const MSG *lpMsg);
void WINAPI PostQuitMessage(int nExitCode);
/* Returns before the message is handled, so whatever lParam points to must outlive the call.
   SendMessageA runs the window procedure first and returns its result. */
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

/* ---- Virtual-key codes ---------------------------------------------------- */

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
/* '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their ASCII codes. */
#define VK_NUMPAD0 0x60
#define VK_ADD 0x6B
#define VK_DIVIDE 0x6F
/* The function keys are consecutive: F10 is 0x70 + 9 = 0x79 and F12 is 0x70 + 11 = 0x7B. */
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

/* ---- Window classes and windows ------------------------------------------- */

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

typedef WORD ATOM;

/* What WM_NCCREATE and WM_CREATE carry in lParam. */
typedef struct tagCREATESTRUCTA {
    /* CreateWindowExA's lpParam, unchanged. It lets a window procedure reach its own data during
       creation, before the caller has the window handle. */
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    /* Height comes before width and y before x, the reverse of CreateWindowExA's arguments, so a
       positional initializer in argument order would swap them. */
    int cy;
    int cx;
    int y;
    int x;
    /* Signed, unlike the dwStyle argument: a style with WS_POPUP is negative here. Cast to DWORD
       before comparing whole values. */
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020

/* Zero, so it cannot be tested with &. A window is overlapped when neither WS_POPUP nor WS_CHILD
   is set. */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
/* Both WS_BORDER and WS_DLGFRAME: 0x00800000 | 0x00400000. A plain & is also nonzero for a border
   alone, so compare the masked value with WS_CAPTION. */
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L

#define SW_HIDE 0
#define SW_SHOWMINIMIZED 2
#define SW_MAXIMIZE 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass);
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
/* Turns a client rectangle into the outer window rectangle in place. Starting from 0,0, left and
   top can go negative, so take the size from the differences, and pass the same styles as to
   CreateWindowExA. */
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
/* WM_NCCREATE and WM_CREATE reach the window procedure before this returns, so it must not rely on
   a handle the caller stores from the result. Null means failure. */
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
/* Returns whether the window was visible before, not whether the call succeeded. */
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI SetForegroundWindow(HWND hWnd);
HWND WINAPI SetFocus(HWND hWnd);
HWND WINAPI GetFocus(void);
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI IsWindowVisible(HWND hWnd);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
/* Moves a counter and returns its new value; the cursor shows while it is 0 or more. Two hides
   from 0 give -2 and need two shows to undo. */
int WINAPI ShowCursor(BOOL bShow);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

/* ---- Message boxes --------------------------------------------------------- */

#define MB_OK 0x00000000L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
/* The icon values are not separate bits: 0x30 is 0x10 | 0x20. Mask and then compare: 0x34 gives 4,
   MB_YESNO, here and 0x30, MB_ICONWARNING, under MB_ICONMASK. */
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

#define IDOK 1
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

/* ---- Display modes ---------------------------------------------------------- */

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

/* The 148-byte layout, without the two panning fields that later versions of
 * the record append. dmSize tells the host which layout the caller filled. */
typedef struct _devicemodeA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    /* Says which members count: a width set without DM_PELSWIDTH here is not part of the request. */
    DWORD dmFields;
    /* Both arms take 16 bytes, eight shorts or a POINT and two DWORDs, so later members keep their
       offsets whichever is used. */
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        } printer;
        struct {
            POINT dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        } display;
    } u1;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    } u2;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
} DEVMODEA, *LPDEVMODEA;

#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L

#define CDS_FULLSCREEN 0x00000004L

/* Success is zero, so compare with this name; testing the result as a boolean would read it
   backwards. */
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)

/* Acceptance need not mean the display has switched: the native layer may only start preparing,
   and switches when a window covers the screen. A null mode with flags of 0 asks for the desktop
   mode again. */
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA *lpDevMode, DWORD dwFlags);

/* ---- Device contexts, pixel formats, WGL ------------------------------------ */

typedef struct tagPIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    /* Red, green and blue together without alpha, so 8 bits of each make 24. */
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
/* Format numbers start at 1, so 0 means failure. The match is the nearest and may lack something
   asked for; DescribePixelFormat tells what was chosen. */
int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR *ppfd);
/* Needed before wglCreateContext on the same device context. A window's format can be set only
   once, so another format needs a new window. */
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR *ppfd);
int WINAPI GetPixelFormat(HDC hdc);
int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, PIXELFORMATDESCRIPTOR *ppfd);
BOOL WINAPI SwapBuffers(HDC hdc);

HGLRC WINAPI wglCreateContext(HDC hdc);
/* A null hglrc releases the current context, which teardown does before wglDeleteContext and
   before the window goes. */
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc);
BOOL WINAPI wglDeleteContext(HGLRC hglrc);
HGLRC WINAPI wglGetCurrentContext(void);
HDC WINAPI wglGetCurrentDC(void);

/* ---- Start-up --------------------------------------------------------------- */

/* Defined by the program; the host's main() calls it. */
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

#ifdef __cplusplus
}
#endif

#endif /* PYRAMID_HOST_WINDOWS_H */

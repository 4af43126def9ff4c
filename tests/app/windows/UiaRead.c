/* Reads a program's window as a screen reader does on Windows, through UI Automation's client
   functions: every element under the top-level window of the given title, depth first, one
   line each: its depth, its control type and its name.
     uia-read.exe TITLE */

#include <windows.h>

#include <oleauto.h>
#include <stdio.h>
#include <wchar.h>

/* The client functions and their structures, which MinGW-w64 declares not, nor has an import
   library of: taken from the DLL by name. */
typedef void* HUIANODE;
struct UiaCondition {
    int conditionType; /* 0: true */
};
struct UiaCacheRequest {
    struct UiaCondition* viewCondition;
    int scope; /* 1: the element itself */
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int elementMode; /* 1: full */
};
typedef HRESULT(WINAPI* NodeFromHandle)(HWND window, HUIANODE* node);
typedef HRESULT(WINAPI* Navigate)(HUIANODE node, int direction, struct UiaCondition* condition,
                                  struct UiaCacheRequest* request, SAFEARRAY** data, BSTR* tree);
typedef HRESULT(WINAPI* GetPropertyValue)(HUIANODE node, int property, VARIANT* value);
typedef HRESULT(WINAPI* NodeFromVariant)(VARIANT* value, HUIANODE* node);
typedef BOOL(WINAPI* NodeRelease)(HUIANODE node);

static NodeFromHandle nodeFromHandle;
static Navigate navigateFrom;
static GetPropertyValue getPropertyValue;
static NodeFromVariant nodeFromVariant;
static NodeRelease nodeRelease;

enum { firstChild = 3, nextSibling = 1, controlTypeProperty = 30003, nameProperty = 30005 };

static struct UiaCondition everything = {0};
static struct UiaCacheRequest request = {&everything, 1, NULL, 0, NULL, 0, 1};

static HUIANODE navigate(HUIANODE node, int direction) {
    SAFEARRAY* data = NULL;
    BSTR tree = NULL;
    HUIANODE found = NULL;
    if (FAILED(navigateFrom(node, direction, &everything, &request, &data, &tree)) || !data)
        return NULL;
    LONG at[2] = {0, 0};
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(SafeArrayGetElement(data, at, &value)))
        nodeFromVariant(&value, &found);
    SafeArrayDestroy(data);
    SysFreeString(tree);
    return found;
}

static void print(HUIANODE node, int depth) {
    VARIANT type;
    VARIANT name;
    VariantInit(&type);
    VariantInit(&name);
    getPropertyValue(node, controlTypeProperty, &type);
    getPropertyValue(node, nameProperty, &name);
    wprintf(L"%d %ld %ls\n", depth, type.vt == VT_I4 ? (long)type.lVal : -1L,
            name.vt == VT_BSTR && name.bstrVal ? name.bstrVal : L"");
    fflush(stdout);
    VariantClear(&type);
    VariantClear(&name);
    for (HUIANODE child = navigate(node, firstChild); child;) {
        print(child, depth + 1);
        HUIANODE next = navigate(child, nextSibling);
        nodeRelease(child);
        child = next;
    }
}

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: uia-read TITLE\n");
        return 2;
    }
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    if (!core) {
        fwprintf(stderr, L"no UI Automation\n");
        return 1;
    }
    nodeFromHandle = (NodeFromHandle)(void (*)(void))GetProcAddress(core, "UiaNodeFromHandle");
    navigateFrom = (Navigate)(void (*)(void))GetProcAddress(core, "UiaNavigate");
    getPropertyValue =
        (GetPropertyValue)(void (*)(void))GetProcAddress(core, "UiaGetPropertyValue");
    nodeFromVariant =
        (NodeFromVariant)(void (*)(void))GetProcAddress(core, "UiaHUiaNodeFromVariant");
    nodeRelease = (NodeRelease)(void (*)(void))GetProcAddress(core, "UiaNodeRelease");
    if (!nodeFromHandle || !navigateFrom || !getPropertyValue || !nodeFromVariant || !nodeRelease) {
        fwprintf(stderr, L"UI Automation lacks its client functions\n");
        return 1;
    }
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window) {
        fwprintf(stderr, L"no window of that title\n");
        return 1;
    }
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    HUIANODE root = NULL;
    HRESULT result = nodeFromHandle(window, &root);
    if (FAILED(result) || !root) {
        fwprintf(stderr, L"no element for the window: 0x%lx\n", (unsigned long)result);
        return 1;
    }
    print(root, 0);
    nodeRelease(root);
    return 0;
}

// Wine 8 has no vertical blank: its IDXGIOutput::WaitForVBlank fails at once, and JUCE draws what changed
// only on a vertical blank, so under Wine a window never shows anything past its first frame. This stands in
// for Windows' dxgi.dll in the road's program folder: its outputs wait for the next tick of a 60 Hz clock,
// as a display would; everything else is Wine's own dxgi, loaded as wdxgi.dll.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dxgi.h>

#include <atomic>

namespace
{
// The static is set on the first call, so the library is loaded once and the handle is kept for
// the life of the process. It stays null when the load fails, which CreateDXGIFactory checks
// before it looks for the export.
HMODULE wineDxgi()
{
    static const auto module = ::LoadLibraryW (L"wdxgi.dll");
    return module;
}

/** The shared part of the three wrappers: reference counting, and the object the calls go to. */
template <typename Interface>
class Wrapper : public Interface
{
public:
    // Takes over the reference that Wine's call returned and adds none of its own; the destructor
    // gives that one back.
    explicit Wrapper (Interface* wrapped) : inner (wrapped) {}
    virtual ~Wrapper() { inner->Release(); }

    // An interface passed on to the wrapped object comes back as Wine's own pointer with Wine's
    // own count, so calls through it no longer pass through this wrapper.
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID id, void** object) override
    {
        // Asked for what it is, it gives itself; any other interface is the wrapped object's own.
        if (id == __uuidof(Interface) || id == __uuidof(IUnknown) || id == __uuidof(IDXGIObject))
        {
            AddRef();
            *object = static_cast<Interface*> (this);
            return S_OK;
        }

        return inner->QueryInterface (id, object);
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is atomic and the new value is kept in a local, so just one thread can see
        // zero, and nothing is read from the object after it has deleted itself.
        const auto left = --references;

        if (left == 0)
            delete this;

        return left;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID id, UINT size, const void* data) override
    {
        return inner->SetPrivateData (id, size, data);
    }

    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID id, const IUnknown* object) override
    {
        return inner->SetPrivateDataInterface (id, object);
    }

    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID id, UINT* size, void* data) override
    {
        return inner->GetPrivateData (id, size, data);
    }

    // The parent is handed over as Wine's own object, not as one of the wrappers here.
    HRESULT STDMETHODCALLTYPE GetParent (REFIID id, void** parent) override
    {
        return inner->GetParent (id, parent);
    }

protected:
    // One reference to Wine's object, held from construction to destruction, so the derived
    // classes can forward to it without a check.
    Interface* inner;

private:
    // Starts at one: that reference belongs to the caller who receives the new wrapper, so
    // creating it needs no AddRef.
    std::atomic<ULONG> references { 1 };
};

/** What Wine's call gave, in a wrapper of the kind given, when it gave something. */
template <typename Wrapping, typename Interface, typename Call>
HRESULT wrapped (Interface** object, Call call)
{
    Interface* wine = nullptr;
    // Wine's result goes back unchanged, so a caller that enumerates until an error still sees
    // that error, with a null object beside it. On success the new wrapper owns what Wine put into
    // the local pointer.
    const auto result = call (&wine);
    *object = SUCCEEDED (result) ? new Wrapping (wine) : nullptr;
    return result;
}

// Differs from Wine's output only in WaitForVBlank; the other calls are forwarded as they are.
class Output final : public Wrapper<IDXGIOutput>
{
public:
    using Wrapper::Wrapper;

    // The ticks are the multiples of one frame's length on the performance counter, so no start
    // time is stored and every output shares the same beat. With a frequency of 10,000,000 a frame
    // is 166,666 counts; at counter 1,100,000 the remainder is 100,004, which leaves 66,662
    // counts, or 6 whole milliseconds, and the thread sleeps for 7.
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override
    {
        LARGE_INTEGER now {}, frequency {};
        ::QueryPerformanceCounter (&now);
        ::QueryPerformanceFrequency (&frequency);
        const auto perFrame = frequency.QuadPart / 60;
        // Lies between 1 and perFrame: a call made exactly on a tick waits a whole frame instead
        // of returning at once. The division below drops the part of a millisecond, so one is
        // added; without it the sleep could end before the tick, and a rest of under a millisecond
        // would become Sleep (0), which does not wait.
        const auto untilNext = perFrame - now.QuadPart % perFrame;
        ::Sleep (static_cast<DWORD> (untilNext * 1000 / frequency.QuadPart) + 1);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_OUTPUT_DESC* desc) override { return inner->GetDesc (desc); }

    HRESULT STDMETHODCALLTYPE GetDisplayModeList (DXGI_FORMAT format, UINT flags, UINT* count,
                                                  DXGI_MODE_DESC* modes) override
    {
        return inner->GetDisplayModeList (format, flags, count, modes);
    }

    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode (const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest,
                                                       IUnknown* device) override
    {
        return inner->FindClosestMatchingMode (mode, closest, device);
    }

    HRESULT STDMETHODCALLTYPE TakeOwnership (IUnknown* device, BOOL exclusive) override
    {
        return inner->TakeOwnership (device, exclusive);
    }

    void STDMETHODCALLTYPE ReleaseOwnership() override { inner->ReleaseOwnership(); }

    HRESULT STDMETHODCALLTYPE
    GetGammaControlCapabilities (DXGI_GAMMA_CONTROL_CAPABILITIES* capabilities) override
    {
        return inner->GetGammaControlCapabilities (capabilities);
    }

    HRESULT STDMETHODCALLTYPE SetGammaControl (const DXGI_GAMMA_CONTROL* control) override
    {
        return inner->SetGammaControl (control);
    }

    HRESULT STDMETHODCALLTYPE GetGammaControl (DXGI_GAMMA_CONTROL* control) override
    {
        return inner->GetGammaControl (control);
    }

    HRESULT STDMETHODCALLTYPE SetDisplaySurface (IDXGISurface* surface) override
    {
        return inner->SetDisplaySurface (surface);
    }

    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData (IDXGISurface* surface) override
    {
        return inner->GetDisplaySurfaceData (surface);
    }

    HRESULT STDMETHODCALLTYPE GetFrameStatistics (DXGI_FRAME_STATISTICS* statistics) override
    {
        return inner->GetFrameStatistics (statistics);
    }
};

// The middle link of the chain: it comes from Factory::EnumAdapters and exists so that the outputs
// taken from it are wrapped too.
class Adapter final : public Wrapper<IDXGIAdapter>
{
public:
    using Wrapper::Wrapper;

    // Each successful call makes a new wrapper, even for an index asked for before, so two
    // pointers to the same output need not be equal.
    HRESULT STDMETHODCALLTYPE EnumOutputs (UINT index, IDXGIOutput** output) override
    {
        return wrapped<Output> (output,
                                [&] (IDXGIOutput** wine) { return inner->EnumOutputs (index, wine); });
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_ADAPTER_DESC* desc) override { return inner->GetDesc (desc); }

    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport (REFGUID id, LARGE_INTEGER* version) override
    {
        return inner->CheckInterfaceSupport (id, version);
    }
};

// The head of the chain. Adapters have to be wrapped here, or their outputs would be Wine's and
// WaitForVBlank would never reach this DLL.
class Factory final : public Wrapper<IDXGIFactory>
{
public:
    using Wrapper::Wrapper;

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT index, IDXGIAdapter** adapter) override
    {
        return wrapped<Adapter> (adapter,
                                 [&] (IDXGIAdapter** wine) { return inner->EnumAdapters (index, wine); });
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND window, UINT flags) override
    {
        return inner->MakeWindowAssociation (window, flags);
    }

    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override
    {
        return inner->GetWindowAssociation (window);
    }

    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                               IDXGISwapChain** swapChain) override
    {
        return inner->CreateSwapChain (device, desc, swapChain);
    }

    // This adapter is returned as Wine made it, without an Adapter around it.
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE module, IDXGIAdapter** adapter) override
    {
        return inner->CreateSoftwareAdapter (module, adapter);
    }
};
} // namespace

// The result is cleared first, so the caller finds null there even when there is nothing to
// forward to.
extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID id, void** factory)
{
    *factory = nullptr;
    using Create = HRESULT (WINAPI*) (REFIID, void**);
    const auto create = wineDxgi() != nullptr ? reinterpret_cast<Create> (reinterpret_cast<void*> (
                                                    ::GetProcAddress (wineDxgi(), "CreateDXGIFactory")))
                                              : nullptr;

    // Null covers both cases: the library did not load, or it has no such export.
    if (create == nullptr)
        return E_NOTIMPL;

    // Only the first factory interface is wrapped, the one the program asks for.
    if (id != __uuidof(IDXGIFactory))
        return create (id, factory);

    // The cast of the caller's pointer holds because the id was checked just above: what is stored
    // there is an IDXGIFactory.
    return wrapped<Factory> (reinterpret_cast<IDXGIFactory**> (factory), [&] (IDXGIFactory** wine)
                             { return create (__uuidof(IDXGIFactory), reinterpret_cast<void**> (wine)); });
}

// Simulated devices for one test, behind the library as the application
// calls it, and a fresh device list for each.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;

namespace Quelvix.Testing
{
    /// <summary>Simulated devices for one test. Creating it resets the simulator and empties
    /// the library's device list, so that the test's devices get ids from 0; disposing it
    /// closes the holds of <see cref="Device.Hold"/> and resets the simulator again, and
    /// after a replay that found a difference throws <see cref="ReplayDifferenceException"/>.
    /// One at a time per process. Works with NUnit (create in [SetUp], dispose in
    /// [TearDown]) or any other test framework.</summary>
    public sealed class SimulatedDevices : IDisposable
    {
        // What the start and the end name when they cannot run alone: the
        // kit's reset, which they both make.
        private const string AloneCall = "qvkit_reset";

        private static readonly object activeGate = new object();
        private static bool active;

        private bool disposed;
        private int plugged;

        /// <summary>A clean simulator with no device, and an empty device list. Runs alone, as
        /// <see cref="DeviceList.Refresh()"/> does: it waits for calls of the library under
        /// way on other threads.</summary>
        /// <exception cref="InvalidOperationException">Another one has not been disposed, or
        /// the kit's interface is not the one this assembly was built for.</exception>
        /// <exception cref="RefreshBlockedException">A transfer that waits without limit is
        /// under way; nothing was done.</exception>
        public SimulatedDevices()
        {
            lock (activeGate)
            {
                if (active)
                    throw new InvalidOperationException(
                        "Simulated devices are in use already: dispose the earlier SimulatedDevices first.");
                active = true;
            }
            try
            {
                uint abi = KitMethods.qvkit_abi_version();
                if (abi != KitMethods.AbiVersion)
                    throw new InvalidOperationException("The test kit's interface is version " + abi
                        + "; Quelvix.Net.Testing needs version " + KitMethods.AbiVersion + ".");
                using (CallRules.Alone(AloneCall, Timeout.InfiniteTimeSpan))
                {
                    HeldDevices.ReleaseAllWhileAlone();
                    WindowsAttachment.Attach();
                    EmptyTheList();
                }
            }
            catch
            {
                lock (activeGate)
                    active = false;
                throw;
            }
        }

        /// <summary>Simulated devices that are the devices of the recording at
        /// <paramref name="path"/> (docs/recording.md), from an empty device list: the
        /// library's listings list the recorded paths, opens fail where they failed, reads
        /// get the recorded bytes, counts and endings (a recorded time-out times out), vendor
        /// requests the recorded answers. <paramref name="strict"/>: every comparison of
        /// <see cref="ReplayMatch"/>; the first request that differs from the recording, per
        /// device and pipe in order, and a recorded write or vendor request that never came, is
        /// in <see cref="ReplayDifferences"/> (and <see cref="Leftovers"/>) with the recording's
        /// line, what was recorded and what came, and makes <see cref="Dispose"/> throw
        /// <see cref="ReplayDifferenceException"/>. Not strict: none. <paramref name="timeFactor"/>
        /// scales the recorded times: 1 keeps them, 0 (the default) ends each request at once.</summary>
        /// <exception cref="System.IO.IOException">The file cannot be read.</exception>
        /// <exception cref="System.IO.InvalidDataException">The recording is malformed: the
        /// message says "FILE:LINE: what is wrong"; nothing of it was applied.</exception>
        public static SimulatedDevices Replay(string path, bool strict = true, double timeFactor = 0)
        {
            return Replay(path, strict ? ReplayMatch.All : ReplayMatch.None, timeFactor);
        }

        /// <summary>The devices of the recording at <paramref name="path"/>, as
        /// <see cref="Replay(string, bool, double)"/> gives them, making only the comparisons
        /// <paramref name="match"/> names: <c>Replay(file, ReplayMatch.WriteLength)</c> lets the
        /// application send other bytes of the recorded lengths.</summary>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="match"/> holds a bit
        /// that is no comparison.</exception>
        public static SimulatedDevices Replay(string path, ReplayMatch match, double timeFactor = 0)
        {
            KitCalls.CheckPath(path);
            if ((match & ~ReplayMatch.All) != 0)
                throw new ArgumentOutOfRangeException(nameof(match), match, "Only the comparisons of ReplayMatch.");
            if (!(timeFactor >= 0) || double.IsInfinity(timeFactor))
                throw new ArgumentOutOfRangeException(nameof(timeFactor), timeFactor, "The time factor is a number from 0 up.");
            int mode = match == ReplayMatch.All ? KitMethods.ReplayStrict
                     : match == ReplayMatch.None ? KitMethods.ReplayLoose : (int)match;
            var devices = new SimulatedDevices();
            try
            {
                KitCalls.Check(KitMethods.qvkit_replay(path, mode, timeFactor));
            }
            catch
            {
                devices.Dispose();
                throw;
            }
            return devices;
        }

        /// <summary>Checks that the file at <paramref name="path"/> is a well-formed
        /// recording, changing nothing.</summary>
        /// <exception cref="System.IO.IOException">The file cannot be read.</exception>
        /// <exception cref="System.IO.InvalidDataException">It is malformed: the message
        /// names the line and what is wrong.</exception>
        public static void CheckRecording(string path)
        {
            KitCalls.Check(KitMethods.qvkit_check_recording(KitCalls.CheckPath(path)));
        }

        // The library keeps its device list for as long as it is loaded.
        // With nothing plugged, a refresh drops every listed device, and an
        // empty list gives ids from 0 again. The second reset leaves the
        // test a trace and counts of its own calls only.
        private static void EmptyTheList()
        {
            KitCalls.Check(KitMethods.qvkit_reset());
            DeviceList.SetClassWhileAlone(DeviceList.DefaultClass);
            DeviceList.RefreshWhileAlone();
            KitCalls.Check(KitMethods.qvkit_reset());
        }

        /// <summary>Plugs a device: an interface of <paramref name="interfaceClass"/> (the
        /// default class when null) at <paramref name="path"/> (a fresh one when null), listed
        /// behind the devices plugged before it. Plugging an unplugged path again brings
        /// that device back.</summary>
        public unsafe SimulatedDevice Plug(string? path = null, Guid? interfaceClass = null)
        {
            CheckNotDisposed();
            Guid cls = interfaceClass ?? DeviceList.DefaultClass;
            if (path == null)
                path = @"\\?\usb#vid_1234&pid_5678#" + (++plugged).ToString("D4") + "#{" + cls.ToString("D") + "}";
            KitCalls.CheckPath(path);
            KitCalls.Check(KitMethods.qvkit_plug(path, &cls));
            return new SimulatedDevice(path, cls);
        }

        /// <summary>Counts the platform calls the library makes from now on and makes the
        /// <paramref name="nth"/> of them (from 1) fail as that call can fail; 0 disarms.</summary>
        public void FailNthCall(int nth)
        {
            CheckNotDisposed();
            KitCalls.Check(KitMethods.qvkit_fail_nth_call(nth));
        }

        /// <summary>The platform calls counted since the last <see cref="FailNthCall"/>.</summary>
        public unsafe uint CallCount
        {
            get
            {
                CheckNotDisposed();
                uint count;
                KitCalls.Check(KitMethods.qvkit_call_count(&count));
                return count;
            }
        }

        /// <summary>Whether the failure armed by <see cref="FailNthCall"/> has happened.</summary>
        public unsafe bool InjectedFailureHappened
        {
            get
            {
                CheckNotDisposed();
                int happened;
                KitCalls.Check(KitMethods.qvkit_injected_failure_happened(&happened));
                return happened != 0;
            }
        }

        /// <summary>The device listing fails with the Win32 <paramref name="error"/>; 0 clears.</summary>
        public void FailClassDevs(int error) => Fault(KitMethods.qvkit_fail_class_devs(Error(error)));

        /// <summary>Listing the member at <paramref name="index"/> fails; error 0 clears.</summary>
        public void FailEnumAt(int index, int error) => Fault(KitMethods.qvkit_fail_enum_at(Index(index), Error(error)));

        /// <summary>Listing every member from <paramref name="index"/> on fails; error 0 clears.</summary>
        public void FailEnumFrom(int index, int error) => Fault(KitMethods.qvkit_fail_enum_from(Index(index), Error(error)));

        /// <summary>Reading the path of the member at <paramref name="index"/> fails; error 0 clears.</summary>
        public void FailDetailAt(int index, int error) => Fault(KitMethods.qvkit_fail_detail_at(Index(index), Error(error)));

        /// <summary>The platform calls the library made since the start or
        /// <see cref="ClearTrace"/>, oldest first.</summary>
        public IReadOnlyList<TraceEntry> Trace()
        {
            CheckNotDisposed();
            KitMethods.TraceEntry[] raw = KitCalls.List<KitMethods.TraceEntry>(KitMethods.qvkit_trace);
            return Array.AsReadOnly(Array.ConvertAll(raw, r => new TraceEntry(r)));
        }

        /// <summary>The same calls as lines of text: "CreateFileA &lt;name&gt; 0x40000000",
        /// "ReadFile 64", ...</summary>
        public IReadOnlyList<string> TraceLines()
        {
            CheckNotDisposed();
            return KitCalls.Lines(KitMethods.qvkit_trace_text);
        }

        /// <summary>Forgets the calls traced so far.</summary>
        public void ClearTrace()
        {
            CheckNotDisposed();
            KitCalls.Check(KitMethods.qvkit_clear_trace());
        }

        /// <summary>The vendor blocks the simulated driver received, oldest first.</summary>
        public IReadOnlyList<VendorBlock> VendorBlocks()
        {
            CheckNotDisposed();
            KitMethods.VendorBlock[] raw = KitCalls.List<KitMethods.VendorBlock>(KitMethods.qvkit_vendor_blocks);
            return Array.AsReadOnly(Array.ConvertAll(raw, r => new VendorBlock(r)));
        }

        /// <summary>The handles, events, sets, requests and memory the library has in use now.</summary>
        public unsafe SimulatorCounts Counts()
        {
            CheckNotDisposed();
            KitMethods.Counts raw;
            KitCalls.Check(KitMethods.qvkit_counts_now(&raw));
            return new SimulatorCounts(raw);
        }

        /// <summary>What should be empty once the code under test has returned: a line for
        /// each kind of handle, set or request still open, memory not released, and each
        /// violation the simulator saw.</summary>
        public IReadOnlyList<string> Leftovers()
        {
            CheckNotDisposed();
            return KitCalls.Lines(KitMethods.qvkit_leftovers);
        }

        /// <summary>What the replay found so far: its first difference from the recording, or
        /// else the first recorded write or vendor request that never came, with the
        /// recording's line; empty when none, or when no replay with comparisons runs. These
        /// lines are among <see cref="Leftovers"/> too.</summary>
        public IReadOnlyList<string> ReplayDifferences()
        {
            CheckNotDisposed();
            return KitCalls.Lines(KitMethods.qvkit_replay_differences);
        }

        /// <summary>Only the violations: misuse of the platform the simulator saw.</summary>
        public IReadOnlyList<string> Violations()
        {
            CheckNotDisposed();
            return KitCalls.Lines(KitMethods.qvkit_violations);
        }

        /// <summary>Closes the holds of <see cref="Device.Hold"/>, resets the simulator, and
        /// on Windows gives Quelvix.dll its system functions back; then, when a replay found a
        /// difference, throws it. Runs alone, as <see cref="DeviceList.Refresh()"/> does: it
        /// waits for calls of the library under way on other threads.</summary>
        /// <exception cref="ReplayDifferenceException">The replay found a difference from the
        /// recording (<see cref="ReplayDifferences"/>): everything was released all the same.
        /// Thrown out of a <c>using</c> block that failed, it takes the place of the block's
        /// exception, which mostly follows from the difference.</exception>
        /// <exception cref="RefreshBlockedException">A transfer that waits without limit is
        /// under way; nothing was done, and Dispose can be called again once it has ended.</exception>
        public void Dispose()
        {
            if (disposed)
                return;
            IReadOnlyList<string> differences, others;
            using (CallRules.Alone(AloneCall, Timeout.InfiniteTimeSpan))
            {
                disposed = true;
                try
                {
                    HeldDevices.ReleaseAllWhileAlone();
                    differences = KitCalls.Lines(KitMethods.qvkit_replay_differences);
                    others = differences.Count == 0 ? differences
                           : KitCalls.Lines(KitMethods.qvkit_leftovers).Where(l => !differences.Contains(l)).ToList();
                    KitCalls.Check(KitMethods.qvkit_reset());
                    WindowsAttachment.Detach();
                }
                finally
                {
                    lock (activeGate)
                        active = false;
                }
            }
            if (differences.Count > 0)
                throw new ReplayDifferenceException(differences, others);
        }

        private void Fault(int status)
        {
            CheckNotDisposed();
            KitCalls.Check(status);
        }

        private static uint Error(int error)
        {
            if (error < 0)
                throw new ArgumentOutOfRangeException(nameof(error), error, "Win32 errors are not negative.");
            return (uint)error;
        }

        private static uint Index(int index)
        {
            if (index < 0)
                throw new ArgumentOutOfRangeException(nameof(index), index, "Member indexes are not negative.");
            return (uint)index;
        }

        private void CheckNotDisposed()
        {
            if (disposed)
                throw new ObjectDisposedException(nameof(SimulatedDevices));
        }
    }
}

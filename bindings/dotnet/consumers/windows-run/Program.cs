// The binding on Windows, run for real: this process loads the
// Quelvix.dll and QuelvixTestkit.dll that the packages laid beside it (the
// Windows builds' own), and checks, one named case at a time, that
//   - both DLLs are of the process's own machine (the PE header's field),
//   - every import of both declarations binds (Marshal.Prelink), and each
//     of Quelvix.Net's is an export of Quelvix.dll itself,
//   - one Quelvix.dll is loaded, the one beside the program,
//   - the shared thread scenarios (thread_scenarios.txt) hold on simulated
//     devices behind that DLL, with nothing left open after each,
//   - a run recorded on simulated devices replays with the same results.
// Quelvix.Net calls the library through QuelvixCallOrder.dll, which
// numbers the library's returns for the scenarios (CallOrder.cs).
// Closes with "N passed, N failed"; exits 1 when any case failed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Quelvix;
using Quelvix.Testing;
using Quelvix.Tests;

static class Program
{
    static string Here => AppContext.BaseDirectory;

    // The Quelvix.dll beside the program, loaded before the numbering that
    // passes Quelvix.Net's calls on to it.
    static IntPtr library;

    static int Main()
    {
        NativeLibrary.SetDllImportResolver(typeof(Device).Assembly, (name, assembly, path) =>
        {
            if (name != "Quelvix")
                return IntPtr.Zero;
            library = NativeLibrary.Load(Path.Combine(Here, "Quelvix.dll"));
            return NativeLibrary.Load(Path.Combine(Here, CallOrder.File));
        });
        Console.WriteLine("process: " + RuntimeInformation.ProcessArchitecture + ", " + RuntimeInformation.OSDescription
                          + ", " + RuntimeInformation.FrameworkDescription);
        // The DLLs first: the other cases call them.
        var loading = new List<KeyValuePair<string, Action>>
        {
            Case("Quelvix.dll is of the process's machine", () => SameMachine("Quelvix.dll")),
            Case("QuelvixTestkit.dll is of the process's machine", () => SameMachine("QuelvixTestkit.dll")),
            Case("every import of Quelvix.dll binds", () => PrelinkAll(typeof(Device), "Quelvix.NativeMethods", true)),
            Case("every import of QuelvixTestkit.dll binds", () => PrelinkAll(typeof(SimulatedDevices), "Quelvix.Testing.KitMethods", false)),
        };
        var cases = new List<KeyValuePair<string, Action>>
        {
            Case("one Quelvix.dll is loaded, the one beside the program", OneLoaded),
            Case("the library's returns are numbered", Numbered),
        };
        foreach (Scenario scenario in ThreadScenarios.Read(Path.Combine(Here, "thread_scenarios.txt")))
            cases.Add(Case("scenario: " + scenario.Title, () => RunScenario(scenario)));
        cases.Add(Case("a recorded run replays with the same results", RoundTrip));

        int passed = 0, failed = 0;
        RunCases(loading, ref passed, ref failed);
        if (failed > 0)
        {
            // A DLL that does not load leaves nothing for the others to call.
            failed += cases.Count;
            Console.WriteLine("FAIL the other " + cases.Count + " cases: not run, the DLLs do not load");
        }
        else
        {
            RunCases(cases, ref passed, ref failed);
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    static void RunCases(List<KeyValuePair<string, Action>> cases, ref int passed, ref int failed)
    {
        foreach (var c in cases)
        {
            var clock = Stopwatch.StartNew();
            try
            {
                c.Value();
                passed++;
                Console.WriteLine("ok   " + c.Key + " (" + clock.ElapsedMilliseconds + " ms)");
            }
            catch (Exception e)
            {
                failed++;
                Console.WriteLine("FAIL " + c.Key + ": " + e.GetType().Name + ": " + e.Message);
            }
        }
    }

    static KeyValuePair<string, Action> Case(string name, Action check) => new KeyValuePair<string, Action>(name, check);

    static void Expect(bool holds, string what)
    {
        if (!holds)
            throw new Exception(what);
    }

    // The machine field of a PE file's header: 0x14c for x86, 0x8664 for x64.
    static ushort Machine(string path)
    {
        byte[] image = File.ReadAllBytes(path);
        int pe = BitConverter.ToInt32(image, 0x3c);
        Expect(image.Length > pe + 6 && image[pe] == 'P' && image[pe + 1] == 'E', path + " is no PE file");
        return BitConverter.ToUInt16(image, pe + 4);
    }

    static void SameMachine(string dll)
    {
        ushort wanted = RuntimeInformation.ProcessArchitecture == Architecture.X64 ? (ushort)0x8664 : (ushort)0x14c;
        ushort machine = Machine(Path.Combine(Here, dll));
        Expect(machine == wanted, dll + " is for machine 0x" + machine.ToString("x") + ", the process needs 0x" + wanted.ToString("x"));
    }

    // Binds every DllImport of the declarations (internal to the assembly
    // of `of`), calling none; `exported`: each is also an export of the
    // Quelvix.dll behind the numbering.
    static void PrelinkAll(Type of, string type, bool exported)
    {
        Type declarations = of.Assembly.GetType(type, true);
        var imports = declarations.GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public)
                                  .Where(m => m.GetCustomAttribute<DllImportAttribute>() != null).ToList();
        Expect(imports.Count > 0, type + " declares no import");
        foreach (MethodInfo import in imports)
        {
            try
            {
                Marshal.Prelink(import);
            }
            catch (Exception e)
            {
                throw new Exception(import.Name + " does not bind: " + e.Message, e);
            }
            string entry = import.GetCustomAttribute<DllImportAttribute>().EntryPoint ?? import.Name;
            Expect(!exported || NativeLibrary.TryGetExport(library, entry, out _), "Quelvix.dll does not export " + entry);
        }
    }

    // A call returns through the numbering, after every earlier return.
    static void Numbered()
    {
        using (var sim = new SimulatedDevices())
        {
            sim.Plug();
            long before = CallOrder.Now();
            Expect(DeviceList.Refresh().Count == 1, "one device listed");
            Expect(CallOrder.LastReturn() > before, "Multi_Init did not return through " + CallOrder.File);
        }
    }

    static void OneLoaded()
    {
        using (new SimulatedDevices()) { }  // loads the library and attaches the kit
        using (Process process = Process.GetCurrentProcess())
        {
            var copies = process.Modules.Cast<ProcessModule>()
                                .Where(m => string.Equals(m.ModuleName, "Quelvix.dll", StringComparison.OrdinalIgnoreCase))
                                .Select(m => m.FileName).ToList();
            Expect(copies.Count == 1, "Quelvix.dll is loaded " + copies.Count + " times: " + string.Join(", ", copies));
            Expect(string.Equals(Path.GetFullPath(copies[0]), Path.Combine(Here, "Quelvix.dll"), StringComparison.OrdinalIgnoreCase),
                   "Quelvix.dll is loaded from " + copies[0]);
        }
    }

    static void RunScenario(Scenario scenario)
    {
        using (var sim = new SimulatedDevices())
        {
            new ScenarioRun(sim).Run(scenario);
            var left = sim.Leftovers();
            Expect(left.Count == 0, "the library left something open: " + string.Join("; ", left));
        }
    }

    static void RoundTrip()
    {
        string file = Path.Combine(Path.GetTempPath(), "quelvix-windows-run-" + Guid.NewGuid() + ".qvrec");
        try
        {
            string recorded;
            using (var sim = new SimulatedDevices())
            {
                SimulatedDevice first = sim.Plug(), second = sim.Plug();
                first.PutPipeData(1, Encoding.ASCII.GetBytes("greetings"));
                first.SetReadAnswer(0x42);
                second.ScriptPipe(3, Outcome.PendsUntilCancel());
                using (new Recording(file))
                    recorded = ShortRun.Of("hello");
                Expect(sim.Leftovers().Count == 0, "the recorded run left something open");
            }
            Expect(recorded == "2 greetings 5 66 True", "the recorded run saw " + recorded);
            using (var replay = SimulatedDevices.Replay(file))
            {
                string replayed = ShortRun.Of("hello");
                Expect(replayed == recorded, "the replay saw " + replayed + ", the recording " + recorded);
                Expect(replay.Leftovers().Count == 0, "the replay left: " + string.Join("; ", replay.Leftovers()));
            }
        }
        finally
        {
            File.Delete(file);
        }
    }
}

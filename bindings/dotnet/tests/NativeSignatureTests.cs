// What a 32-bit Windows process needs of the declarations, checked against
// the Windows build here (no .NET runs under Wine): every function the
// assemblies import is exported by its DLL, and on x86 its arguments take
// the bytes the stdcall export removes from the stack (the "@N" of its
// import library), or the stack would be corrupted at each call.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class NativeSignatureTests
    {
        // The P/Invoke declarations of an assembly for one native library.
        private static List<MethodInfo> Imports(Assembly assembly, string library) =>
            assembly.GetTypes()
                    .SelectMany(t => t.GetMethods(BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public))
                    .Where(m => m.GetCustomAttribute<DllImportAttribute>()?.Value == library)
                    .ToList();

        // Bytes of the arguments on the 32-bit stack.
        private static int StackBytes(MethodInfo method) =>
            method.GetParameters().Sum(p => p.ParameterType == typeof(long) || p.ParameterType == typeof(ulong) ||
                                            p.ParameterType == typeof(double) ? 8 : 4);

        private static string Folder(string setting)
        {
            string value = Programs.Setting(setting);
            if (string.IsNullOrEmpty(value))
                Assert.Ignore(setting + " is not set: bindings/dotnet/build.sh runs these tests");
            return value;
        }

        // "_Multi_ReadData@20" and the like, from the symbols of the import library.
        private static Dictionary<string, int> StdcallBytes(string importLibrary)
        {
            var nm = Programs.Start("nm", "\"" + importLibrary + "\"");
            Assert.That(nm.ExitCode, Is.EqualTo(0), nm.Output);
            return Regex.Matches(nm.Output, @" T _(\w+)@(\d+)$", RegexOptions.Multiline).Cast<Match>()
                        .GroupBy(m => m.Groups[1].Value)
                        .ToDictionary(g => g.Key, g => int.Parse(g.First().Groups[2].Value));
        }

        private static HashSet<string> Exports(string dll)
        {
            var objdump = Programs.Start("objdump", "-p \"" + dll + "\"");
            Assert.That(objdump.ExitCode, Is.EqualTo(0), objdump.Output);
            return new HashSet<string>(Regex.Matches(objdump.Output, @"^\s+\[\s*\d+\] (\w+)$", RegexOptions.Multiline)
                                            .Cast<Match>().Select(m => m.Groups[1].Value));
        }

        // Each native library, the header that declares its functions with
        // the macro they begin with, and those the assembly does not import.
        internal static readonly object[] Libraries =
        {
            new object[] { typeof(Device), "Quelvix", "Quelvix.dll", "libQuelvix.dll.a",
                           "QUELVIX_HEADER", "QUELVIX_API", new string[0] },
            new object[] { typeof(SimulatedDevices), "QuelvixTestkit", "QuelvixTestkit.dll", "libQuelvixTestkit.dll.a",
                           "QUELVIX_KIT_HEADER", "QVKIT_API", new[] { "qvkit_attached" } },
        };

        // The functions a header declares ("QVKIT_API int32_t QVKIT_CALL qvkit_reset(void);").
        private static IEnumerable<string> Declared(string setting, string macro) =>
            Regex.Matches(File.ReadAllText(Folder(setting)), "^" + macro + @" [^;]*?(\w+)\(", RegexOptions.Multiline)
                 .Cast<Match>().Select(m => m.Groups[1].Value);

        [TestCaseSource(nameof(Libraries))]
        public void OnX86EachImportTakesTheBytesItsExportRemoves(Type inAssembly, string library, string dll,
                                                                 string importLibrary, string header, string macro,
                                                                 string[] leftOut)
        {
            string x86 = Folder("QUELVIX_WIN_X86");
            if (!File.Exists(Path.Combine(x86, dll)))
                Assert.Ignore("no 32-bit " + dll + " in " + x86);
            var imports = Imports(inAssembly.Assembly, library);
            Assert.That(imports.Select(m => m.Name), Is.EquivalentTo(Declared(header, macro).Except(leftOut)),
                        "the declarations of " + library);
            Dictionary<string, int> stdcall = StdcallBytes(Path.Combine(x86, importLibrary));
            HashSet<string> exported = Exports(Path.Combine(x86, dll));
            foreach (MethodInfo import in imports)
            {
                Assert.That(exported, Has.Member(import.Name), dll + " exports " + import.Name);
                Assert.That(import.GetCustomAttribute<DllImportAttribute>().CallingConvention,
                            Is.EqualTo(CallingConvention.StdCall), import.Name);
                Assert.That(stdcall.ContainsKey(import.Name), import.Name + " in " + importLibrary);
                Assert.That(StackBytes(import), Is.EqualTo(stdcall[import.Name]), import.Name + "'s argument bytes");
            }
        }

        [TestCaseSource(nameof(Libraries))]
        public void OnX64EachImportIsExported(Type inAssembly, string library, string dll, string importLibrary,
                                              string header, string macro, string[] leftOut)
        {
            string x64 = Folder("QUELVIX_WIN_X64");
            if (!File.Exists(Path.Combine(x64, dll)))
                Assert.Ignore("no 64-bit " + dll + " in " + x64 + " yet");
            HashSet<string> exported = Exports(Path.Combine(x64, dll));
            Assert.That(Imports(inAssembly.Assembly, library).Select(m => m.Name), Is.SubsetOf(exported));
        }
    }
}

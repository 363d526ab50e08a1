// The constants of the assemblies against the headers: every numeric
// constant of quelvix_kit.h in KitMethods, and every number and string of
// quelvix.h in Facts, each with its value, so that one the header adds
// cannot be missing here; and the assembly's own uses of those facts.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class KitDeclarationTests
    {
        // The constants whose name in KitMethods is not the rest of the C
        // name in PascalCase (QVKIT_MATCH_WRITE_BYTES: MatchWriteBytes), as
        // bindings/shared/kit_bindings.py names them too; null for one the
        // assembly has no use for.
        private static readonly Dictionary<string, string> OwnNames = new Dictionary<string, string>
        {
            { "QVKIT_E_ARGUMENT", "ArgumentError" }, { "QVKIT_E_UNKNOWN_PATH", "UnknownPath" },
            { "QVKIT_E_TOO_SMALL", "TooSmall" }, { "QVKIT_E_STATE", "StateError" },
            { "QVKIT_E_MEMORY", "MemoryError" }, { "QVKIT_E_FILE", "FileError" },
            { "QVKIT_E_RECORDING", "RecordingError" },
            { "QVKIT_SCOPE_SETUPAPI_ONLY", null },  // the assembly attaches with every call simulated
        };

        // A constant's name in KitMethods.
        private static string KitName(string macro)
        {
            string name;
            return OwnNames.TryGetValue(macro, out name) ? name : PascalCase(macro.Substring("QVKIT_".Length));
        }

        private static string PascalCase(string words) =>
            string.Concat(words.Split('_').Select(part => part.Substring(0, 1) + part.Substring(1).ToLowerInvariant()));

        // A header's text, from the file build.sh names.
        private static string Header(string setting)
        {
            string header = Programs.Setting(setting);
            if (string.IsNullOrEmpty(header))
                Assert.Ignore(setting + " is not set: bindings/dotnet/build.sh runs these tests");
            return File.ReadAllText(header);
        }

        // Each "#define PREFIX_NAME VALUE" of a header whose value is a
        // number (decimal or hex, maybe negative in parentheses, maybe
        // unsigned) or a string.
        private static Dictionary<string, object> Defined(string text, string prefix) =>
            Regex.Matches(text, @"^#define (" + prefix + @"\w+) (?:\(?(-?)(0x[0-9A-Fa-f]+|\d+)[uU]?\)?|""([^""\\]*)"")[ \t]*(?:/\*.*)?$",
                          RegexOptions.Multiline)
                 .Cast<Match>()
                 .ToDictionary(m => m.Groups[1].Value,
                               m => m.Groups[4].Success ? (object)m.Groups[4].Value : Number(m.Groups[2].Value, m.Groups[3].Value));

        [Test]
        public void EveryConstantOfTheKitsHeaderHasItsValue()
        {
            Dictionary<string, object> defined = Defined(Header("QUELVIX_KIT_HEADER"), "QVKIT_");
            Assert.That(defined.Keys, Has.Member("QVKIT_E_RECORDING").And.Member("QVKIT_IOCTL_VENDOR_OUT"));
            Assert.That(OwnNames.Keys, Is.SubsetOf(defined.Keys), "the constants named apart");
            Type kit = typeof(SimulatedDevices).Assembly.GetType("Quelvix.Testing.KitMethods", true);
            var literals = kit.GetFields(BindingFlags.Static | BindingFlags.NonPublic).Where(f => f.IsLiteral).ToList();
            foreach (var macro in defined.Where(m => KitName(m.Key) != null))
            {
                FieldInfo field = literals.FirstOrDefault(f => f.Name == KitName(macro.Key));
                Assert.That(field, Is.Not.Null, "KitMethods." + KitName(macro.Key) + " for " + macro.Key);
                Assert.That(Convert.ToInt64(field.GetValue(null)), Is.EqualTo(macro.Value), macro.Key);
            }
        }

        // Facts holds QUELVIX_NAME_OF_IT as NameOfIt, as generate.py writes it.
        private static string FactName(string macro) => PascalCase(macro.Substring("QUELVIX_".Length));

        [Test]
        public void EveryNumberAndStringOfTheLibrarysHeaderIsAFact()
        {
            Dictionary<string, object> defined = Defined(Header("QUELVIX_HEADER"), "QUELVIX_");
            Assert.That(defined.Keys, Has.Member("QUELVIX_INFINITE").And.Member("QUELVIX_DEFAULT_CLASS_W3"));
            var facts = typeof(Facts).GetFields(BindingFlags.Static | BindingFlags.NonPublic).Where(f => f.IsLiteral).ToList();
            Assert.That(facts.Select(f => f.Name), Is.EquivalentTo(defined.Keys.Select(FactName)), "the facts");
            foreach (var macro in defined)
            {
                object value = typeof(Facts).GetField(FactName(macro.Key), BindingFlags.Static | BindingFlags.NonPublic).GetValue(null);
                if (macro.Value is string)
                    Assert.That(value, Is.EqualTo(macro.Value), macro.Key);
                else
                    Assert.That(Convert.ToInt64(value), Is.EqualTo(macro.Value), macro.Key);
            }
        }

        // What the assembly takes from the facts, against the header itself:
        // the default class a refresh looks for and simulated devices are
        // plugged with, the room for Multi_Init's ids, the library's INFINITE.
        [Test]
        public void TheAssemblyUsesTheHeadersValues()
        {
            Dictionary<string, object> defined = Defined(Header("QUELVIX_HEADER"), "QUELVIX_");
            Assert.That(DeviceList.DefaultClass, Is.EqualTo(new Guid((string)defined["QUELVIX_DEFAULT_CLASS"])));
            Assert.That(GuidWords.Of(DeviceList.DefaultClass).Select(w => (long)w),
                        Is.EqualTo(Enumerable.Range(0, 4).Select(w => defined["QUELVIX_DEFAULT_CLASS_W" + w])));
            Assert.That(NativeMethods.DeviceSlots, Is.EqualTo(defined["QUELVIX_MAX_DEVICES"]));
            Assert.That(Milliseconds.Infinite, Is.EqualTo(defined["QUELVIX_INFINITE"]));
        }

        // A #define's number: decimal or hex, maybe negative.
        private static long Number(string sign, string digits)
        {
            long value = digits.StartsWith("0x", StringComparison.Ordinal)
                ? Convert.ToInt64(digits.Substring(2), 16)
                : long.Parse(digits);
            return sign == "-" ? -value : value;
        }
    }
}

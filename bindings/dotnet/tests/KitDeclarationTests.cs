// The constants of KitMethods against quelvix_kit.h: every numeric
// constant of the header with its value, so that a kind or status the
// header adds cannot be missing here.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class KitDeclarationTests
    {
        // Each constant of the header and its name in KitMethods; null for
        // one the assembly has no use for.
        private static readonly Dictionary<string, string> Names = new Dictionary<string, string>
        {
            { "QVKIT_ABI_VERSION", "AbiVersion" }, { "QVKIT_OK", "Ok" }, { "QVKIT_E_ARGUMENT", "ArgumentError" },
            { "QVKIT_E_UNKNOWN_PATH", "UnknownPath" }, { "QVKIT_E_TOO_SMALL", "TooSmall" },
            { "QVKIT_E_STATE", "StateError" }, { "QVKIT_E_MEMORY", "MemoryError" },
            { "QVKIT_E_FILE", "FileError" }, { "QVKIT_E_RECORDING", "RecordingError" },
            { "QVKIT_REPLAY_STRICT", "ReplayStrict" }, { "QVKIT_REPLAY_LOOSE", "ReplayLoose" },
            { "QVKIT_COMPLETES", "Completes" }, { "QVKIT_FAILS", "Fails" }, { "QVKIT_ON_WAIT", "OnWait" },
            { "QVKIT_AFTER", "After" }, { "QVKIT_UNTIL_CANCEL", "UntilCancel" }, { "QVKIT_PAST_CANCEL", "PastCancel" },
            { "QVKIT_SIGNALS_EARLY", "SignalsEarly" }, { "QVKIT_LOSES_EVENT", "LosesEvent" },
            { "QVKIT_SIGNALS_AT_CANCEL", "SignalsAtCancel" }, { "QVKIT_NAME_SIZE", "NameSize" },
            { "QVKIT_SCOPE_EVERYTHING", "ScopeEverything" },
            { "QVKIT_IOCTL_PIPE_RESET", "IoctlPipeReset" }, { "QVKIT_IOCTL_VENDOR_IN", "IoctlVendorIn" },
            { "QVKIT_IOCTL_VENDOR_OUT", "IoctlVendorOut" },
            { "QVKIT_SCOPE_SETUPAPI_ONLY", null },  // the assembly attaches with every call simulated
        };

        [Test]
        public void EveryConstantOfTheHeaderHasItsValue()
        {
            string header = Environment.GetEnvironmentVariable("QUELVIX_KIT_HEADER");
            if (string.IsNullOrEmpty(header))
                Assert.Ignore("QUELVIX_KIT_HEADER is not set: bindings/dotnet/build.sh runs these tests");
            Dictionary<string, long> defined = Regex
                .Matches(File.ReadAllText(header), @"^#define (QVKIT_\w+) \(?(-?)(0x[0-9A-Fa-f]+|\d+)[uU]?\)?",
                         RegexOptions.Multiline)
                .Cast<Match>().ToDictionary(m => m.Groups[1].Value, m => Number(m.Groups[2].Value, m.Groups[3].Value));
            Assert.That(defined.Keys, Is.EquivalentTo(Names.Keys), "the header's constants");
            Type kit = typeof(SimulatedDevices).Assembly.GetType("Quelvix.Testing.KitMethods", true);
            foreach (var name in Names.Where(n => n.Value != null))
            {
                FieldInfo field = kit.GetField(name.Value, BindingFlags.Static | BindingFlags.NonPublic);
                Assert.That(field, Is.Not.Null, "KitMethods." + name.Value);
                Assert.That(Convert.ToInt64(field.GetValue(null)), Is.EqualTo(defined[name.Key]), name.Key);
            }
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

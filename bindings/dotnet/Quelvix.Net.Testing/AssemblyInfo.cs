// The assembly's identity; the build adds the version.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net.Testing")]
[assembly: AssemblyDescription("Simulated Quelvix devices for an application's tests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: ComVisible(false)]
// The tests check the declarations against the header, and the copy of
// the kit's lists against stand-ins that break its rules.
[assembly: InternalsVisibleTo("Quelvix.Net.Tests")]

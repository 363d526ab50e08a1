// The assembly's identity; the build adds the version.
using System.Reflection;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net.Testing")]
[assembly: AssemblyDescription("Simulated Quelvix devices for an application's tests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: ComVisible(false)]

// Makes a netstandard2.0 assembly of one that mcs compiled against the
// .NET Framework reference assemblies: every reference to a framework
// assembly (mscorlib, System, System.Core, ...) becomes a reference to
// netstandard 2.0.0.0, the one assembly a .NET Standard library references.
//   mono Retarget.exe IN.dll NETSTANDARD-FACADE OUT.dll
// mcs follows the type forwarders of Mono's netstandard.dll facade to the
// assemblies that define the types, so it cannot emit the netstandard
// references itself. The facade says which types .NET Standard 2.0 has:
// a type it does not forward stops the build, naming the type, since no
// runtime of the standard would have it. The debug file (.mdb) stays valid:
// only the scopes of type references change, not the methods or their IL.
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    // The public key tokens of the framework's own assemblies: the ECMA
    // key (mscorlib, System, System.Core) and Microsoft's two others.
    static readonly string[] FrameworkTokens = { "b77a5c561934e089", "b03f5f7f11d50a3a", "31bf3856ad364e35" };

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Retarget.exe IN.dll NETSTANDARD-FACADE OUT.dll");
            return 2;
        }
        var facade = ModuleDefinition.ReadModule(args[1]);
        var standard = new HashSet<string>(facade.ExportedTypes.Where(t => t.DeclaringType == null).Select(t => t.FullName));
        var netstandard = new AssemblyNameReference("netstandard", facade.Assembly.Name.Version)
        {
            PublicKeyToken = facade.Assembly.Name.PublicKeyToken,
        };

        var module = ModuleDefinition.ReadModule(args[0]);
        var framework = module.AssemblyReferences.Where(IsFramework).ToList();
        var missing = new SortedSet<string>();
        foreach (TypeReference type in module.GetTypeReferences())
        {
            TypeReference outer = type;
            while (outer.DeclaringType != null)
                outer = outer.DeclaringType;
            var scope = outer.Scope as AssemblyNameReference;
            if (scope == null || !framework.Contains(scope))
                continue;
            if (!standard.Contains(outer.FullName))
                missing.Add(outer.FullName + " (" + scope.Name + ")");
            if (type == outer)
                type.Scope = netstandard;
        }
        if (missing.Count > 0)
        {
            Console.Error.WriteLine("Retarget: " + module.Name + " uses types that .NET Standard 2.0 does not have: "
                                    + string.Join(", ", missing));
            return 1;
        }
        foreach (AssemblyNameReference reference in framework)
            module.AssemblyReferences.Remove(reference);
        module.AssemblyReferences.Add(netstandard);
        module.Write(args[2]);
        return 0;
    }

    static bool IsFramework(AssemblyNameReference reference)
    {
        string token = BitConverter.ToString(reference.PublicKeyToken ?? new byte[0]).Replace("-", "").ToLowerInvariant();
        return FrameworkTokens.Contains(token);
    }
}

/**
 * Commands are called through the generated client (`platform/bridge/commands.generated.ts`),
 * whose functions carry each command's name and argument keys from its declaration. A name
 * written by hand drifts from the native side silently, so outside the client and the bridge
 * itself the raw calls are refused: importing `invoke`/`invokeBytes`, or calling any `invoke`
 * with a literal command name.
 */
import path from 'node:path';
import { LIB, resolveImport } from './layers.js';

const BRIDGE = path.join(LIB, 'platform', 'bridge');
const IPC = path.join(BRIDGE, 'ipc.ts');
/** The files that are the bridge: they alone may speak command names. */
const ALLOWED = new Set(
	['ipc.ts', 'commands.generated.ts', 'bridge-script.js'].map((file) => path.join(BRIDGE, file))
);
const RAW = new Set(['invoke', 'invokeBytes']);
const MESSAGE = 'call commands through $lib/platform/bridge/commands.generated, not by a raw name';

function isTest(file) {
	return /\.test\.[jt]s$/.test(file) || file.includes(`${path.sep}tests${path.sep}`);
}

function calleeName(callee) {
	if (callee.type === 'Identifier') return callee.name;
	if (callee.type === 'MemberExpression' && callee.property.type === 'Identifier')
		return callee.property.name;
	return null;
}

export const noRawCommand = {
	meta: {
		type: 'problem',
		docs: { description: 'commands are called only through the generated client' },
		schema: []
	},
	create(context) {
		const file = context.filename;
		if (ALLOWED.has(file) || isTest(file)) return {};
		return {
			ImportDeclaration(node) {
				if (typeof node.source.value !== 'string') return;
				const specifier = node.source.value;
				const target = resolveImport(file, specifier);
				const fromBridge =
					target === IPC ||
					specifier === '$lib/platform/bridge' ||
					target === path.join(BRIDGE, 'index.ts');
				if (!fromBridge) return;
				for (const spec of node.specifiers) {
					if (spec.type === 'ImportSpecifier' && RAW.has(spec.imported.name))
						context.report({ node: spec, message: MESSAGE });
				}
			},
			CallExpression(node) {
				const name = calleeName(node.callee);
				if (!name || !RAW.has(name)) return;
				const first = node.arguments[0];
				const literal =
					first &&
					((first.type === 'Literal' && typeof first.value === 'string') ||
						first.type === 'TemplateLiteral');
				if (literal) context.report({ node: first, message: MESSAGE });
			}
		};
	}
};

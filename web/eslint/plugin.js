/**
 * The page's own lint rules: the layers of `layers.js`, checked on every import, and commands
 * called only through the generated client (`commands.js`).
 */
import { noRawCommand } from './commands.js';
import { layerProblem } from './layers.js';

function checkSource(context, node) {
	const source = node.source;
	if (!source || source.type !== 'Literal' || typeof source.value !== 'string') return;
	const problem = layerProblem(context.filename, source.value);
	if (problem) context.report({ node: source, message: problem });
}

const layerOrder = {
	meta: {
		type: 'problem',
		docs: { description: 'imports follow the layers: platform → core → features → app → routes' },
		schema: []
	},
	create(context) {
		const check = (node) => checkSource(context, node);
		return {
			ImportDeclaration: check,
			ExportNamedDeclaration: check,
			ExportAllDeclaration: check,
			ImportExpression: check
		};
	}
};

export default { rules: { 'layer-order': layerOrder, 'no-raw-command': noRawCommand } };

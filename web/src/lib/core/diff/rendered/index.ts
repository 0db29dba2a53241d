export { anchorLines, type FoundPiece, type LineAnchors } from './anchors';
export {
	blockKind,
	blockSpans,
	codeAndMathBlocks,
	codeMap,
	emphasisDelimiters,
	fenceOf
} from './blocks';
export {
	clearRenderedDiff,
	joinSplitElements,
	markRenderedDiff,
	markRenderedDiffStepwise,
	wrapRange,
	type MarkResult
} from './marking';
export {
	addedOnlyProjection,
	isRenumberedItem,
	previousTexts,
	projectChanges,
	renderedProjection,
	type FrontmatterRow,
	type RenderedChange,
	type RenderedProjection
} from './projection';
export { inlineCodeSpans, linkSyntaxDrops, renderedText } from './renderedText';
export { renderedCells, renderedPieces, tableCells } from './tables';

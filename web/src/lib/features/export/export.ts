/** What the PDF and Word exporters share: blocks and spans, pictures, and saving. */
export {
	codeBlockOf,
	displayMathOf,
	exportInline,
	exportListItem,
	exportTokens,
	keptLinkHref,
	plainText,
	type CodeBlock,
	type ExportPicture,
	type Footnote,
	type InlineContent,
	type Span
} from './exportBlocks';
export {
	fitImageSize,
	imagePlaceholder,
	loadExportImage,
	measureImage,
	renderDiagramForExport,
	type ExportImage,
	type ExportImageServices
} from './exportImages';
export {
	ExportSaveError,
	saveExportedFile,
	type SaveOutcome,
	type SaveRequest
} from './exportSave';

/** What both exporters take. */
export interface ExportInput {
	title: string;
	/** The note's markdown, front matter included. */
	content: string;
	images: import('$lib/core/render/imageSources').ImageResolveContext | null;
}
